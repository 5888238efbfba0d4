// The session's settings carried out on a running session: the touch layer it builds, the
// sources in their order, when the touch pad shows (in full or rhythm-only), lenient page
// values, page texts that are not objects, the sound mute, the effects quality and the toggles.
#include <gtest/gtest.h>

#include "engine/platform/host_info.hpp"
#include "engine/ui/ui_layer.hpp"
#include "settings_fixture.hpp"

namespace zel::test {
namespace {

// A session whose online battle is always in the opponent's round.
class OpponentsRound : public TrainingSession {
 public:
  using TrainingSession::TrainingSession;

 protected:
  bool _battle_player_may_input() const override { return false; }
};

TEST(SessionTouchLayer, PadAndHighwayViewSitOnLayerTwoHiddenWithTheMapperAndTheContext) {
  TrackRig rig;
  auto* layer = dynamic_cast<UiLayer*>(rig.session->find_child("TouchLayer"));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->layer(), 2);
  ASSERT_EQ(layer->child_count(), 2u);
  EXPECT_EQ(layer->child(0), rig.session->touch);
  EXPECT_EQ(rig.pad().name(), "TouchControls");
  EXPECT_EQ(layer->child(1)->name(), "RhythmHighway");  // drawn over the pad
  EXPECT_FALSE(rig.pad().visible());
  EXPECT_FALSE(dynamic_cast<Widget*>(layer->child(1))->visible());
  EXPECT_EQ(rig.pad().input, rig.mapper);

  // The context follows the engine: its graph, current move and assisted-training flag.
  ASSERT_TRUE(rig.pad().context_provider);
  const TouchContext context = rig.pad().context_provider();
  ASSERT_FALSE(context.empty);
  EXPECT_EQ(context.graph, rig.session->graph);
  EXPECT_EQ(context.move, rig.eng().current_move());
  EXPECT_TRUE(context.highlight.empty());
}

TEST(SessionTouchLayer, TheStoryDirectorsHighlightReachesThePad) {
  TrackRig rig("heat_sao_bento", true);
  rig.director.highlight = {"toprock", "rhythm_left"};
  EXPECT_EQ(rig.pad().context_provider().highlight, rig.director.highlight);
}

// Sources, a later one over an earlier one: options, Android, the page, the keys.
TEST(SessionSettingsSources, OptionsThenAndroidThenThePageThenTheKeys) {
  TrackRig rig;
  rig.session->options.touch_on = true;
  rig.session->options.touch_mode = "simplificado";
  rig.session->options.diagnostics = true;
  rig.session->_merge_startup_settings();
  rig.session->apply_settings(Json::object());
  EXPECT_TRUE(rig.pad().visible());
  EXPECT_EQ(rig.pad().mode(), "simplificado");
  EXPECT_TRUE(rig.hud.diagnostics_visible);

  rig.session->_apply_web_settings(R"({"touch": "off", "diagnostics": false})");  // the page wins
  EXPECT_FALSE(rig.pad().visible());
  EXPECT_FALSE(rig.hud.diagnostics_visible);
  EXPECT_EQ(rig.pad().mode(), "simplificado");  // what the page leaves alone stays

  rig.session->_on_system_action("toggle_touch");  // the key V
  EXPECT_TRUE(rig.pad().visible());
  EXPECT_EQ(rig.hud.statuses.back(), "Gamepad virtual ligado (V)");
  rig.session->_on_system_action("toggle_touch");
  EXPECT_FALSE(rig.pad().visible());
  EXPECT_EQ(rig.hud.statuses.back(), "Gamepad virtual desligado (V)");
  rig.session->_on_system_action("toggle_touch_mode");  // the key B
  EXPECT_EQ(rig.pad().mode(), "completo");
  EXPECT_EQ(rig.hud.statuses.back(), "Controles completo (B)");
  rig.session->_on_system_action("toggle_diagnostics");
  EXPECT_TRUE(rig.hud.diagnostics_visible);
}

TEST(SessionSettingsSources, AndroidPreferencesOverTheOptionsAndTheDefaults) {
  TrackRig rig;  // its own empty user folder
  HostInfo info;
  info.user_args = {"--android-preview"};
  ScopedHostInfo android(info);
  rig.session->options.touch_on = true;
  rig.session->options.touch_mode = "simplificado";
  rig.session->_merge_startup_settings();
  // No preferences file: touch on, its layout "completo", the highway on, sound on, "full".
  EXPECT_EQ(rig.session->settings.touch(), "on");
  EXPECT_EQ(rig.session->settings.touch_mode(), "completo");
  EXPECT_TRUE(rig.session->settings.rhythm_highway());
  EXPECT_FALSE(rig.session->settings.music_muted());
  rig.session->apply_settings(Json::object());
  EXPECT_EQ(rig.hud.fx.quality, "full");
  EXPECT_TRUE(rig.pad().visible());
}

TEST(SessionTouchVisibility, FullRhythmOnlyOrHidden) {
  {  // Defaults on a desktop with no touch: hidden; with the highway on: only the rhythm buttons.
    TrackRig rig;
    rig.session->apply_settings(Json::object());
    EXPECT_FALSE(rig.pad().visible());
    rig.session->apply_settings(Json{{"rhythm_highway", true}});
    rig.frame();
    EXPECT_TRUE(rig.pad().visible());
    EXPECT_TRUE(rig.pad().rhythm_only());
    // "off" keeps the rhythm buttons for the highway; turning the highway off hides them.
    rig.session->apply_settings(Json{{"touch", "off"}});
    EXPECT_TRUE(rig.pad().rhythm_only());
    rig.session->apply_settings(Json{{"rhythm_highway", false}});
    rig.frame();
    EXPECT_FALSE(rig.pad().visible());
  }
  {  // "auto" and a first screen touch: the full pad, and every touch hold is released.
    TrackRig rig;
    rig.session->apply_settings(Json::object());
    rig.mapper->touch_hold(3, std::string(InputMapper::TOUCH_KIND_DIRECTION), "left");
    rig.run.tree.input().inject(DeviceEvent(DeviceEvent::Touch{0, {300.0f, 200.0f}, true, false}));
    rig.frame();
    EXPECT_TRUE(rig.pad().visible());
    EXPECT_FALSE(rig.pad().rhythm_only());
    EXPECT_EQ(rig.mapper->touch_held_count(), 0);
    EXPECT_TRUE(rig.session->settings.touch_seen());
  }
  {  // A touch while `touch` is "off" is noted but brings up nothing.
    TrackRig rig;
    rig.session->apply_settings(Json{{"touch", "off"}});
    rig.pad().touch_detected.emit();
    EXPECT_FALSE(rig.pad().visible());
    rig.session->apply_settings(Json{{"touch", "auto"}});
    EXPECT_TRUE(rig.pad().visible());  // the touch was seen
  }
}

TEST(SessionTouchVisibility, TheOpponentsRoundHidesTheFullPadEvenWhenOn) {
  TrackRig rig("heat_sao_bento", false,
               [](TrainingSession::Parts parts) { return std::make_unique<OpponentsRound>(std::move(parts)); });
  rig.session->apply_settings(Json{{"touch", "on"}});
  EXPECT_TRUE(rig.pad().visible());
  rig.session->online_battle = true;
  rig.session->apply_settings(Json::object());
  EXPECT_FALSE(rig.pad().visible());
  // Nor does a rhythm tap count while it is not the player's turn.
  rig.session->_on_rhythm_tap("teclado", "");
  EXPECT_EQ(rig.session->_rhythm.taps.attempts, 0);
}

TEST(SessionSettingsValues, WrongTypesReadAsDefaultsAndNeverThrow) {
  TrackRig rig;
  int taps = 0;
  ScopedConnection counted = rig.mapper->rhythm_tapped.connect([&](const std::string&, const std::string&) { ++taps; });
  auto tap_with = [&](KeyId key) {
    const int before = taps;
    rig.press(key, rig.song_s());
    rig.frame();
    return taps - before;
  };

  EXPECT_NO_THROW(rig.session->_apply_web_settings(
      R"({"touch_size": "big", "touch_opacity": [1], "touch": 7, "music_muted": "yes", "fx": 3})"));
  EXPECT_DOUBLE_EQ(rig.pad().size_scale(), 1.0);
  EXPECT_DOUBLE_EQ(rig.pad().opacity(), 0.8);
  EXPECT_FALSE(rig.hud.sound_muted);
  EXPECT_EQ(rig.hud.fx.quality, "full");

  rig.session->apply_settings(Json{{"rhythm_key", 70}});  // F
  EXPECT_EQ(tap_with(KeyId::F), 1);
  EXPECT_EQ(tap_with(KeyId::Space), 0);
  EXPECT_EQ(tap_with(KeyId::G), 1);  // the second rhythm key stays G
  rig.session->_apply_web_settings(R"({"rhythm_key": "F"})");  // not a number: Space
  EXPECT_EQ(tap_with(KeyId::Space), 1);
  EXPECT_EQ(tap_with(KeyId::F), 0);

  rig.session->apply_settings(Json{{"touch_size", 9.0}, {"touch_opacity", 0.0}, {"volume", 3}});
  EXPECT_DOUBLE_EQ(rig.pad().size_scale(), 1.5);  // clamped by the pad
  EXPECT_DOUBLE_EQ(rig.pad().opacity(), 0.2);
  EXPECT_FALSE(rig.session->settings.values().contains("volume"));
}

TEST(SessionSettingsValues, PageTextsThatAreNotObjectsApplyNothingNew) {
  for (const char* text : {"null", "[1]", "", "{\"touch\": ", "\"on\"", "42"}) {
    TrackRig rig;
    rig.session->apply_settings(Json{{"touch", "on"}, {"fx", "off"}});
    rig.hud.fx.quality = "lite";  // put aside: an application hands the quality again
    rig.session->_apply_web_settings(text);
    EXPECT_TRUE(rig.pad().visible()) << text;
    EXPECT_EQ(rig.hud.fx.quality, "off") << text;

    const int pad_layouts = rig.pad().relayouts;
    const int hud_layouts = rig.hud.relayouts;
    rig.session->_ui_metrics.css = Json{{"fullscreen", true}};
    rig.session->_apply_web_layout(text);
    EXPECT_EQ(rig.session->_ui_metrics.css, Json::object()) << text;
    EXPECT_EQ(rig.pad().relayouts, pad_layouts + 1) << text;
    EXPECT_EQ(rig.hud.relayouts, hud_layouts + 1) << text;
  }
  TrackRig rig;
  rig.session->_apply_web_layout(R"({"fullscreen": true, "safe": {"top": 12}})");
  EXPECT_EQ(rig.session->_ui_metrics.css["safe"]["top"], 12);
}

TEST(SessionSettingsSound, TheMasterMuteOnlyOnTheWebAndOnAndroid) {
  for (const bool web : {false, true}) {
    TrackRig rig;
    HostInfo info;
    info.web = web;
    ScopedHostInfo host(info);
    rig.session->apply_settings(Json{{"music_muted", true}});
    EXPECT_TRUE(rig.hud.sound_muted);
    EXPECT_EQ(Mixer::main()->master_muted(), web) << web;
    rig.session->apply_settings(Json{{"music_muted", false}});
    EXPECT_FALSE(rig.hud.sound_muted);
    EXPECT_FALSE(Mixer::main()->master_muted());
  }
}

TEST(SessionSettingsEffects, QualityGoesToTheHudAndTheHeelTrailAndAutomaticStaysAutomatic) {
  TrackRig rig;
  rig.session->set_fx_quality("ultra");
  EXPECT_EQ(rig.session->settings.fx(), "full");
  EXPECT_EQ(rig.hud.fx.quality, "full");
  EXPECT_EQ(rig.heel_trail.quality, "full");
  rig.session->apply_settings(Json{{"fx", "lite"}});
  EXPECT_EQ(rig.hud.fx.quality, "lite");
  EXPECT_EQ(rig.heel_trail.quality, "lite");
  rig.session->apply_settings(Json{{"fx", ""}});  // automatic: no reduced motion here
  EXPECT_EQ(rig.hud.fx.quality, "full");
  EXPECT_EQ(rig.session->settings.fx(), "");
}

TEST(SessionSettingsLabels, LabelsShowWhenAskedOrInAssistedTraining) {
  TrackRig rig;
  rig.session->apply_settings(Json::object());
  EXPECT_FALSE(rig.pad().show_labels);
  rig.eng().assisted_training = true;
  rig.session->apply_settings(Json::object());
  EXPECT_TRUE(rig.pad().show_labels);
  rig.eng().assisted_training = false;
  rig.session->apply_settings(Json{{"touch_labels", true}, {"subdivisions", true}});
  EXPECT_TRUE(rig.pad().show_labels);
  EXPECT_TRUE(rig.hud.beat_meter.subdivisions);
  rig.session->online_battle = true;  // never during an online battle
  rig.session->apply_settings(Json::object());
  EXPECT_FALSE(rig.hud.beat_meter.subdivisions);
}

}  // namespace
}  // namespace zel::test
