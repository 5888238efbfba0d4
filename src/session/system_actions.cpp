/*
 * Decides what the session's system actions and panel buttons should do and words their status
 * lines, without carrying anything out. The functions hold no state: the caller passes in the
 * current value, receives the next one or a request, and applies it.
 */
#include "session/system_actions.hpp"

#include <cmath>

#include "core/strf.hpp"

namespace zel {

bool SystemActions::ignored(std::string_view action, bool online_battle, bool host_page) {
  bool catalog_change = action == "toggle_reference" || action == "toggle_experimental";
  // A restart is blocked only by the battle; with just a host page it still goes through.
  if (online_battle && (action == "restart" || catalog_change)) return true;
  return host_page && catalog_change;
}

AnticipationSetting SystemActions::next_anticipation(AnticipationSetting current) {
  if (!current.enabled) return {true, 1.0};
  // Steps 1.0, 1.5, off, then 1.0 again. The bound lies between the two levels, so no exact
  // comparison of doubles is needed.
  if (current.intensity < 1.25) return {true, 1.5};
  return {false, current.intensity};
}

std::string SystemActions::anticipation_status(AnticipationSetting setting) {
  // Rounds rather than truncates: 1.15 times 100 falls just under 115 as a double and still shows
  // 115%.
  std::string value = setting.enabled ? strf("%ld%%", std::lround(setting.intensity * 100.0)) : "desligada";
  return strf("Antecipação corporal: %s (F2)", value.c_str());
}

std::string SystemActions::latency_status(bool on) { return on ? "Latência: medindo (F3 esconde)" : ""; }

std::string SystemActions::experimental_status(bool on) {
  return strf("Transições experimentais: %s (F4)", on ? "LIGADAS — cortes visíveis" : "desligadas");
}

std::string SystemActions::next_reference_key(std::string_view key) {
  if (key == "v6") return "v5";
  if (key == "v5") return "v4";
  return "v6";
}

// The views point at string literals, so they stay valid. Unknown keys get the "v6" text, in line
// with next_reference_key().
std::string_view SystemActions::reference_label(std::string_view key) {
  if (key == "v5") return "capturados com as regras antigas (buffer de 2 tempos)";
  if (key == "v4") return "referência procedural (Indian Step, Six-Step, CC, Baby Freeze)";
  return "transições responsivas (intenção persistente)";
}

std::string SystemActions::reference_status(std::string_view catalog_version, std::string_view key) {
  // Both views are copied to strings because %s needs a terminating zero, which a view need not
  // have.
  return strf("Catálogo %s (F5): %s", std::string(catalog_version).c_str(), std::string(reference_label(key)).c_str());
}

std::string SystemActions::contacts_status(bool on) {
  return strf("Adaptação de contatos: %s (F8)", on ? "variante C" : "desligada — retarget original (A)");
}

SystemActions::PanelRequest SystemActions::panel_request(std::string_view what, std::string_view hud_fx_quality) {
  PanelRequest r;
  if (what == "contacts" || what == "touch" || what == "touch_mode" || what == "camera") {
    r.system_action = "toggle_" + std::string(what);
  } else if (what == "fx") {
    // Starts from the quality the HUD shows, because the stored fx may be blank and name no step
    // of the cycle.
    std::string next = next_fx_quality(hud_fx_quality);
    r.settings_change = Json{{"fx", next}};
    r.status = fx_status(next);
  } else if (what == "close") {
    r.settings_change = Json{{"diagnostics", false}};
  }
  return r;
}

std::string SystemActions::next_fx_quality(std::string_view current) {
  if (current == "full") return "lite";
  if (current == "lite") return "off";
  return "full";
}

std::string SystemActions::fx_status(std::string_view quality) {
  const char* word = quality == "lite" ? "leves" : quality == "off" ? "desligados" : "completos";
  return strf("Efeitos: %s", word);
}

}  // namespace zel
