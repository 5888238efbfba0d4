#pragma once
// The training session's system actions (keys and pad buttons that are not moves, and the
// diagnostics panel's buttons): which are ignored when, the cycles some of them step through,
// and their status lines.
//
// The session's _on_system_action (action):
//   if (SystemActions::ignored(action, battle_configured, page != nullptr)) return;
//   "toggle_anticipation": auto next = SystemActions::next_anticipation(on, intensity); apply;
//                          hud.set_status(SystemActions::anticipation_status(next));
//   "toggle_reference":    key = SystemActions::next_reference_key(key); _load_catalog(key); ...
//                          hud.set_status(SystemActions::reference_status(version, key));
//   and likewise for the latency, experimental, camera (TrainingCamera::toggle_mode), touch
//   and contact statuses; the panel's "fx" button applies next_fx_quality(hud's quality).
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace zel {

struct AnticipationSetting {
  bool enabled = true;
  double intensity = 1.0;
  bool operator==(const AnticipationSetting&) const = default;
};

struct SystemActions {
  // "restart", "toggle_reference" and "toggle_experimental" during an online battle;
  // "toggle_experimental" and "toggle_reference" whenever the host page is present.
  static bool ignored(std::string_view action, bool online_battle, bool host_page);

  // Off: on at 1.0; below 1.25: 1.5; else off (the intensity kept).
  static AnticipationSetting next_anticipation(AnticipationSetting current);
  // "Antecipação corporal: 150% (F2)" or "Antecipação corporal: desligada (F2)".
  static std::string anticipation_status(AnticipationSetting setting);

  // "Latência: medindo (F3 esconde)" when turned on, "" when turned off.
  static std::string latency_status(bool on);
  static std::string experimental_status(bool on);
  // "v6" → "v5" → "v4" → "v6"; any other key "v6".
  static std::string next_reference_key(std::string_view key);
  static std::string_view reference_label(std::string_view key);
  static std::string reference_status(std::string_view catalog_version, std::string_view key);
  static std::string contacts_status(bool on);

  // A diagnostics panel button: "contacts", "touch", "touch_mode" and "camera" run the system
  // actions "toggle_contacts", "toggle_touch", "toggle_touch_mode" and "toggle_camera"; "fx"
  // applies the next effects quality after the HUD's as the setting `fx` with its status;
  // "close" applies `diagnostics` false; anything else does nothing.
  struct PanelRequest {
    std::string system_action;             // "" for none
    std::optional<Json> settings_change;   // for apply_settings
    std::string status;                    // "" for none
  };
  static PanelRequest panel_request(std::string_view what, std::string_view hud_fx_quality);

  // The panel's "fx": "full" → "lite" → "off" → "full"; anything else "full".
  static std::string next_fx_quality(std::string_view current);
  // "Efeitos: completos", "Efeitos: leves" or "Efeitos: desligados".
  static std::string fx_status(std::string_view quality);
};

}  // namespace zel
