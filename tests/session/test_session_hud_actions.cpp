// The session's system actions and the diagnostics panel's buttons on a session assembled from
// its parts: each action's effect and status line, the ignore rules, the reference catalog
// cycle and the anticipation cycle.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dancer/anticipation_layer.hpp"
#include "dancer/neighbour_services.hpp"
#include "rules/move_graph.hpp"
#include "session_hud_fixture.hpp"

namespace zel::test {
namespace {

// Drives the session through its two entry points, system actions and panel buttons, and reads the
// effects back from the rig's parts and the recording HUD. Table rows each get a fresh rig, an
// optional set-up, one action, an optional check and an expected status. The remaining tests press
// several times on one rig where the order of presses matters, as in the catalog and anticipation
// cycles. The HUD keeps both the list of statuses, used to prove that nothing or exactly one line
// was shown, and the latest one.
struct ActionCase {
  const char* action;
  std::function<void(HudRig&)> set_up;
  std::function<void(HudRig&)> check;  // the effect
  const char* status;                  // nullptr: no status line
};

// Supplies a contact configuration for the rows that need one, since a rig starts without it and
// the switch then has no effect.
std::optional<ContactAdaptationConfig> chapter_contacts() {
  return DancerAnimator::chapter_contact_config(NeighbourServices::STORY_CHAPTER);
}

// A new rig for each row keeps a toggle in one row from changing the starting state of the next.
void expect_table(const std::vector<ActionCase>& cases) {
  for (const ActionCase& c : cases) {
    HudRig h;
    if (c.set_up) c.set_up(h);
    // Cleared after the set-up, so the comparison below sees only what the action itself reports.
    h.rig.hud.statuses.clear();
    h.session->_on_system_action(c.action);
    if (c.check) c.check(h);
    // A null status and an empty one differ: null demands that no status was sent, while ""
    // demands exactly one, with empty text. Hiding the latency line is the empty case.
    if (c.status) {
      EXPECT_EQ(h.rig.hud.statuses, std::vector<std::string>{c.status}) << c.action;
    } else {
      EXPECT_TRUE(h.rig.hud.statuses.empty()) << c.action;
    }
  }
}

// Most toggles appear twice, once from the rig's default and once from the opposite state arranged
// by the set-up, so both directions are covered.
TEST(SessionSystemActions, EffectsAndStatusLines) {
  expect_table({
      {"metronome", {}, [](HudRig& h) { EXPECT_TRUE(h.rig.music.metronome_enabled()); }, nullptr},
      {"metronome", [](HudRig& h) { h.rig.music.set_metronome_enabled(true); },
       [](HudRig& h) { EXPECT_FALSE(h.rig.music.metronome_enabled()); }, nullptr},
      {"calibration_down", {},
       [](HudRig& h) {
         // One press moves the offset by 10 ms from a starting offset of zero; the up row ends at
         // +10 in the same way.
         EXPECT_EQ(h.rig.calibration.offset_ms(), -10.0);
         EXPECT_EQ(h.rig.hud.calibration_offset, "Calibração de entrada: -10 ms");
       },
       nullptr},
      {"calibration_up", {}, [](HudRig& h) { EXPECT_EQ(h.rig.calibration.offset_ms(), 10.0); }, nullptr},
      {"calibration_reset", [](HudRig& h) { h.rig.calibration.set_offset(40.0); },
       [](HudRig& h) { EXPECT_EQ(h.rig.calibration.offset_ms(), 0.0); }, nullptr},
      {"help", {}, [](HudRig& h) { EXPECT_TRUE(h.rig.hud.help_visible); }, nullptr},
      {"toggle_anticipation", {}, {}, "Antecipação corporal: 150% (F2)"},
      {"toggle_latency", {}, [](HudRig& h) { EXPECT_TRUE(h.session->latency_display); },
       "Latência: medindo (F3 esconde)"},
      // Turning it off hides the status at once (an empty text).
      {"toggle_latency", [](HudRig& h) { h.session->latency_display = true; },
       [](HudRig& h) { EXPECT_FALSE(h.session->latency_display); }, ""},
      {"toggle_experimental", {}, [](HudRig& h) { EXPECT_TRUE(h.rig.graph->allow_experimental); },
       "Transições experimentais: LIGADAS — cortes visíveis (F4)"},
      {"toggle_experimental", [](HudRig& h) { h.rig.graph->allow_experimental = true; },
       [](HudRig& h) { EXPECT_FALSE(h.session->graph->allow_experimental); }, "Transições experimentais: desligadas (F4)"},
      {"toggle_camera", {}, [](HudRig& h) { EXPECT_EQ(h.session->_camera_mode, "fixa"); },
       "Câmera: fixa no centro (C)"},
      {"toggle_camera", [](HudRig& h) { h.session->_camera_mode = "fixa"; },
       [](HudRig& h) { EXPECT_EQ(h.session->_camera_mode, "segue"); }, "Câmera: acompanha o personagem (C)"},
      // Without a contact configuration the adaptation stays off.
      {"toggle_contacts", {}, [](HudRig& h) { EXPECT_FALSE(h.rig.dancer->is_contact_adaptation_enabled()); },
       "Adaptação de contatos: desligada — retarget original (A) (F8)"},
      {"toggle_contacts", [](HudRig& h) { h.session->_contact_config = chapter_contacts(); },
       [](HudRig& h) { EXPECT_TRUE(h.rig.dancer->is_contact_adaptation_enabled()); },
       "Adaptação de contatos: variante C (F8)"},
      {"toggle_contacts",
       [](HudRig& h) {
         // The configuration has to be in place before the switch, otherwise the adaptation would
         // stay off and the press would turn nothing off.
         h.session->_contact_config = chapter_contacts();
         h.session->set_contacts_enabled(true);
       },
       [](HudRig& h) { EXPECT_FALSE(h.rig.dancer->is_contact_adaptation_enabled()); },
       "Adaptação de contatos: desligada — retarget original (A) (F8)"},
      {"no_such_action", {}, {}, nullptr},
  });
}

// The touch statuses name the pad as it stands after the settings applied the change.
TEST(SessionSystemActions, TouchStatusesFollowThePadAfterTheChange) {
  for (const bool visible : {false, true}) {
    HudRig h;
    h.touch.set_visible(visible);
    h.session->_on_system_action("toggle_touch");
    // The expected word is built from the pad's state read after the press, not from the opposite
    // of the starting value, so the status must agree with the pad whatever the settings decided.
    EXPECT_EQ(h.rig.hud.status, std::string("Gamepad virtual ") + (h.touch.visible() ? "ligado" : "desligado") + " (V)");
    h.session->_on_system_action("toggle_touch_mode");
    EXPECT_EQ(h.rig.hud.status, "Controles " + h.touch.mode() + " (B)");
  }
}

TEST(SessionSystemActions, CatalogChangesIgnoredWithThePageAndInBattle) {
  struct Case {
    const char* name;
    bool page, battle;
  };
  // Each flag is set alone, so either one must be enough to block both actions.
  for (const Case c : {Case{"page", true, false}, Case{"battle", false, true}}) {
    for (const char* action : {"toggle_experimental", "toggle_reference"}) {
      HudRig h;
      h.session->host_page = c.page;
      h.session->online_battle = c.battle;
      h.session->_on_system_action(action);
      // Both results are checked after either action: an ignored press must leave the experimental
      // flag and the catalog key unchanged as well as showing nothing.
      EXPECT_FALSE(h.rig.graph->allow_experimental) << c.name << " " << action;
      EXPECT_EQ(h.session->_catalog_key, "") << c.name << " " << action;
      EXPECT_TRUE(h.rig.hud.statuses.empty()) << c.name << " " << action;
    }
  }
  // The page leaves the other actions alone.
  HudRig h;
  h.session->host_page = true;
  h.session->_on_system_action("toggle_camera");
  EXPECT_EQ(h.session->_camera_mode, "fixa");
}

TEST(SessionSystemActions, ReferenceCatalogCyclesItsKeysWithTheirLabels) {
  HudRig h;
  // Set once before the loop and checked after every press, so the flag has to survive four
  // catalog changes in a row.
  h.rig.graph->allow_experimental = true;
  // The key starts empty and the first press selects v6; the fourth entry shows the cycle wrapping
  // from v4 back to v6.
  const char* expected[][2] = {
      {"v6", "transições responsivas (intenção persistente)"},
      {"v5", "capturados com as regras antigas (buffer de 2 tempos)"},
      {"v4", "referência procedural (Indian Step, Six-Step, CC, Baby Freeze)"},
      {"v6", "transições responsivas (intenção persistente)"},
  };
  for (const auto& [key, label] : expected) {
    h.session->_on_system_action("toggle_reference");
    EXPECT_EQ(h.session->_catalog_key, key);
    // The version is read through the session's graph because each press gives the session a new
    // one.
    EXPECT_EQ(h.rig.hud.status, "Catálogo " + h.session->graph->catalog_version + " (F5): " + label);
    EXPECT_TRUE(h.session->graph->allow_experimental) << "carried over to the new graph";
  }
}

TEST(SessionSystemActions, ReferenceCatalogDoesNothingOnTheChapter) {
  // The chapter is recognised in two ways, by its path or by the graph's catalog version, and
  // either alone must block the cycle.
  for (const bool by_path : {false, true}) {
    HudRig h;
    if (by_path) {
      h.session->_chapter_path = std::string(NeighbourServices::STORY_CHAPTER);
    } else {
      h.rig.graph->catalog_version = "story_chapter_01";
    }
    h.session->_on_system_action("toggle_reference");
    EXPECT_EQ(h.session->_catalog_key, "");
    EXPECT_TRUE(h.rig.hud.statuses.empty());
  }
}

TEST(SessionSystemActions, AnticipationCycle) {
  HudRig h;
  // The order is 100%, 150%, off, then 100% again. A rig starts at 100%, so the first press gives
  // 150%, and four presses cover the whole cycle plus one step.
  const char* presses[] = {"150%", "desligada", "100%", "150%"};
  for (const char* value : presses) {
    h.session->_on_system_action("toggle_anticipation");
    EXPECT_EQ(h.rig.hud.status, std::string("Antecipação corporal: ") + value + " (F2)");
  }
  EXPECT_TRUE(h.rig.dancer->is_anticipation_enabled());
  // The percentage shown is the layer's intensity times 100, so 150% means 1.5.
  EXPECT_DOUBLE_EQ(h.rig.dancer->anticipation()->intensity, 1.5);

  // Started without anticipation: the first press turns it on at 100 %.
  HudRig off;
  off.rig.dancer->set_anticipation_enabled(false);
  off.session->_on_system_action("toggle_anticipation");
  EXPECT_EQ(off.rig.hud.status, "Antecipação corporal: 100% (F2)");
  EXPECT_TRUE(off.rig.dancer->is_anticipation_enabled());
}

TEST(SessionDiagnosticsPanel, ButtonsRunTheirActions) {
  // "fx" steps the HUD's quality; anything unknown counts as "full".
  const char* fx[][2] = {{"full", "Efeitos: leves"}, {"lite", "Efeitos: desligados"},
                         {"off", "Efeitos: completos"}, {"other", "Efeitos: completos"}};
  // The status names the quality reached by the step: full goes to lite, lite to off, off back to
  // full. The unknown value also ends at full.
  for (const auto& [quality, status] : fx) {
    HudRig h;
    h.rig.hud.fx.quality = quality;
    h.session->_on_diagnostics_requested("fx");
    EXPECT_EQ(h.rig.hud.statuses, std::vector<std::string>{status}) << quality;
  }
  // One rig serves all the remaining buttons, so the camera mode set by the first press is still
  // there for the last check.
  HudRig h;
  h.session->_on_diagnostics_requested("camera");
  EXPECT_EQ(h.session->_camera_mode, "fixa");
  EXPECT_EQ(h.rig.hud.status, "Câmera: fixa no centro (C)");
  h.session->_on_diagnostics_requested("contacts");
  // This rig has no contact configuration, so the button reports the adaptation as off even though
  // it was off before the press.
  EXPECT_EQ(h.rig.hud.status, "Adaptação de contatos: desligada — retarget original (A) (F8)");
  h.session->_on_diagnostics_requested("touch");
  // rfind with position 0 tests for a prefix; the rest of the text depends on the pad's state.
  EXPECT_EQ(h.rig.hud.status.rfind("Gamepad virtual ", 0), 0u);
  h.session->_on_diagnostics_requested("touch_mode");
  EXPECT_EQ(h.rig.hud.status.rfind("Controles ", 0), 0u);
  h.rig.hud.statuses.clear();
  // Neither request may show a status or alter the camera, which the two checks after them
  // confirm.
  h.session->_on_diagnostics_requested("close");
  h.session->_on_diagnostics_requested("restart");  // not a panel button
  EXPECT_TRUE(h.rig.hud.statuses.empty());
  EXPECT_EQ(h.session->_camera_mode, "fixa");
}

}  // namespace
}  // namespace zel::test
