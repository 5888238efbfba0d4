// The session's settings: the 14 keys and nothing else, lenient reads, the sources in their
// order, each step of an application (sound, the touch pad's visibility and layout, the beat
// meter, the rhythm bindings, the panel, the effects and the contact adaptation), the toggles'
// changes and statuses, and the touch pad's context.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "engine/platform/user_args.hpp"
#include "rules/combo_engine.hpp"
#include "rules/combo_fixture.hpp"
#include "session/session_settings.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

// The parsed result is dereferenced unchecked, so the text given here must be valid JSON. Broken
// text is tested by handing it raw to web_changes.
Json parse(const char* text) { return *json::parse(text); }

TEST(SessionSettings, TouchVisibilityFollowsTheSettingsTheBattleAndTheChart) {
  struct Case {
    const char* name;
    const char* changes;
    bool touch_seen;
    SettingsContext context;
    // In every row the third flag is the first or the second, and the fourth tells whether the
    // third differs from the context's pad_visible. "on, already shown" therefore ends in false,
    // and "off after a touch" with a visible pad ends in true.
    TouchVisibility expected;
  } cases[] = {
      {"defaults, desktop, no touch", "{}", false, {}, {false, false, false, false}},
      {"defaults with the highway", "{}", false, {.chart_exists = true}, {false, true, true, true}},
      {"off with the highway", R"({"touch": "off"})", false, {.chart_exists = true}, {false, true, true, true}},
      {"on", R"({"touch": "on"})", false, {}, {true, false, true, true}},
      {"on, already shown", R"({"touch": "on"})", false, {.pad_visible = true}, {true, false, true, false}},
      {"auto, coarse pointer", R"({"coarse_pointer": true})", false, {}, {true, false, true, true}},
      {"auto, first touch", "{}", true, {}, {true, false, true, true}},
      {"off after a touch", R"({"touch": "off"})", true, {.pad_visible = true}, {false, false, false, true}},
      {"on, opponent's round", R"({"touch": "on"})", false,
       {.online_battle = true, .player_turn = false, .pad_visible = true}, {false, false, false, true}},
      {"on, player's round", R"({"touch": "on"})", false, {.online_battle = true, .player_turn = true},
       {true, false, true, true}},
      {"an unknown mode", R"({"touch": 1})", true, {}, {true, false, true, true}},  // reads as "auto"
  };
  // Each case gets its own settings, because a touch seen in one row would otherwise turn on the
  // pad in later "auto" rows.
  for (const Case& c : cases) {
    SessionSettings s;
    // The touch has to be reported before apply, whose result already depends on it.
    if (c.touch_seen) s.touch_detected();
    SettingsApplied a = s.apply(parse(c.changes), c.context);
    EXPECT_EQ(a.touch, c.expected) << c.name;
    // Asking again with the same context must give what apply returned, so applying leaves nothing
    // behind that shifts the answer, not even the change flag.
    EXPECT_EQ(s.touch_visibility(c.context), c.expected) << c.name;
  }
}

// The return value tells whether the touch matters now: true under "auto", false under "off". The
// touch is remembered separately, so going back to "auto" shows the full pad without a new one.
TEST(SessionSettings, FirstTouchAppliesOnlyWhileAuto) {
  SessionSettings s;
  EXPECT_TRUE(s.touch_detected());
  EXPECT_TRUE(s.touch_seen());
  s.apply(parse(R"({"touch": "off"})"), {});
  EXPECT_FALSE(s.touch_detected());
  s.apply(parse(R"({"touch": "auto"})"), {});
  EXPECT_TRUE(s.touch_visibility({}).full);  // the flag is never cleared
}

TEST(SessionSettings, OnlyTheTableKeysAreKeptAndValuesAreReadLeniently) {
  SessionSettings s;
  // The whole dump is compared, so a stray key or an altered value would both show.
  const std::string before = json::dump(s.values());
  s.apply(parse(R"({"volume": 3})"), {});
  EXPECT_EQ(json::dump(s.values()), before);
  // A change that is not an object is ignored as a whole.
  s.merge(parse("[1, 2]"));
  EXPECT_EQ(json::dump(s.values()), before);
  EXPECT_EQ(s.values().size(), 14u);

  // Known keys with unusable values: merge stores them, and each getter falls back to its default
  // on reading. Only touch_opacity and rhythm_button are usable here, so those two come through.
  s.merge(parse(R"({"touch_size": "big", "touch_opacity": 3.0, "rhythm_key": "F", "rhythm_button": 15,
                    "music_muted": "yes", "touch_mode": 2, "diagnostics": 1, "fx": null})"));
  EXPECT_EQ(s.values()["touch_size"], "big");  // kept as given
  EXPECT_EQ(s.touch_size(), 1.0);
  EXPECT_EQ(s.touch_opacity(), 3.0);  // the pad clamps
  // The text "F" is not taken as a key; the binding needs the number 70.
  EXPECT_EQ(s.rhythm_key(), 32);
  EXPECT_EQ(s.rhythm_button(), 15);
  EXPECT_FALSE(s.music_muted());
  EXPECT_EQ(s.touch_mode(), "completo");
  // A number does not count as a flag, so 1 reads as false.
  EXPECT_FALSE(s.diagnostics());
  EXPECT_EQ(s.fx(), "");
  struct Binding {
    // A whole number written as 84.0 is accepted, but 70.5 is not cut down to 70: it falls back to
    // 32. Key and button fall back independently, so a refused button 8 gives 7 and leaves the key
    // alone.
    const char* change;
    int key, button;
  } bindings[] = {{R"({"rhythm_key": 70})", 70, 7},     {R"({"rhythm_key": 84.0})", 84, 7},
                  {R"({"rhythm_key": 71})", 32, 7},     {R"({"rhythm_key": 70.5})", 32, 7},
                  {R"({"rhythm_button": 15})", 32, 15}, {R"({"rhythm_button": 8})", 32, 7}};
  for (const Binding& b : bindings) {
    SessionSettings fresh;
    fresh.merge(parse(b.change));
    EXPECT_EQ(fresh.rhythm_key(), b.key) << b.change;
    EXPECT_EQ(fresh.rhythm_button(), b.button) << b.change;
  }
}

// One settings object runs through all the steps, so each apply builds on the values stored by
// those before it.
TEST(SessionSettings, ApplicationDecidesEveryStep) {
  SessionSettings s;
  SettingsApplied a = s.apply(parse("{}"), {});
  EXPECT_FALSE(a.sound_muted);
  EXPECT_FALSE(a.master_mute);
  EXPECT_EQ(a.touch_mode, "completo");
  EXPECT_EQ(a.touch_size, 1.0);
  EXPECT_EQ(a.touch_opacity, 0.8);
  EXPECT_FALSE(a.touch_labels);
  EXPECT_FALSE(a.subdivisions);
  // An empty rebind means the bindings stay as they are; the defaults, 32 and 7, count as already
  // configured.
  EXPECT_FALSE(a.rebind);
  EXPECT_FALSE(a.diagnostics);
  EXPECT_EQ(a.fx_quality, "full");
  EXPECT_FALSE(a.contacts);

  // The master mute comes from the context and the music mute from the settings, so each has its
  // own result. The labels are switched off here to show that assisted training overrides the
  // stored choice.
  a = s.apply(parse(R"({"music_muted": true, "touch_mode": "simplificado", "touch_size": 1.3,
                        "subdivisions": true, "diagnostics": true, "touch_labels": false})"),
              {.assisted_training = true, .master_mute = true});
  EXPECT_TRUE(a.sound_muted);
  EXPECT_TRUE(a.master_mute);
  EXPECT_EQ(a.touch_mode, "simplificado");
  EXPECT_EQ(a.touch_size, 1.3);
  EXPECT_TRUE(a.touch_labels);  // assisted training shows the labels
  EXPECT_TRUE(a.subdivisions);
  EXPECT_TRUE(a.diagnostics);
  // The empty change leaves the stored subdivisions on, so it is the battle alone that turns the
  // result off.
  EXPECT_FALSE(s.apply(parse("{}"), {.online_battle = true}).subdivisions);  // never in a battle

  // The rhythm bindings are configured only when they change.
  a = s.apply(parse(R"({"rhythm_key": 70})"), {});
  ASSERT_TRUE(a.rebind);
  EXPECT_EQ(*a.rebind, std::make_pair(70, 7));
  // The comparison is between the bindings as read, not the stored values: 70 after 70 is no
  // change, while 99 after 70 reads as 32 and is one.
  EXPECT_FALSE(s.apply(parse(R"({"rhythm_key": 70})"), {}).rebind);
  a = s.apply(parse(R"({"rhythm_key": 99})"), {});  // not allowed: back to Space
  ASSERT_TRUE(a.rebind);
  EXPECT_EQ(*a.rebind, std::make_pair(32, 7));
  EXPECT_FALSE(s.apply(parse(R"({"rhythm_key": 32})"), {}).rebind);  // 99 already bound Space
}

TEST(SessionSettings, EffectsQualityAndContacts) {
  // Reduced motion decides only when fx is empty. An explicit "off" stands, and the unknown
  // "ultra" runs as "full" while its text stays stored.
  struct Case {
    const char* fx;
    bool reduced_motion;
    const char* quality;
    const char* stored_after;
  } cases[] = {{"", true, "lite", ""},   {"", false, "full", ""},      {"off", true, "off", "off"},
               {"lite", false, "lite", "lite"}, {"ultra", false, "full", "ultra"}};
  for (const Case& c : cases) {
    SessionSettings s;
    Json change = Json::object();
    change["fx"] = c.fx;
    SettingsApplied a = s.apply(change, {.reduced_motion = c.reduced_motion});
    EXPECT_EQ(a.fx_quality, c.quality) << c.fx;
    EXPECT_EQ(s.values()["fx"], c.stored_after) << c.fx;
  }
  SessionSettings s;
  // Unlike apply, the setter stores the quality it resolved, so "ultra" is kept as "full".
  EXPECT_EQ(s.set_fx_quality("ultra"), "full");
  EXPECT_EQ(s.fx(), "full");
  EXPECT_EQ(s.set_fx_quality("off"), "off");
  EXPECT_EQ(s.fx(), "off");

  // A result appears only when "on" or "off" differs from the current state: "on" while disabled
  // gives true, "on" while enabled gives nothing. Other texts ask for no change.
  struct Contacts {
    const char* value;
    bool enabled;
    std::optional<bool> expected;
  } contacts[] = {{"on", false, true}, {"on", true, std::nullopt}, {"off", true, false},
                  {"off", false, std::nullopt}, {"", true, std::nullopt}, {"maybe", false, std::nullopt}};
  for (const Contacts& c : contacts) {
    SessionSettings fresh;
    Json change = Json::object();
    change["contacts"] = c.value;
    EXPECT_EQ(fresh.apply(change, {.contacts_enabled = c.enabled}).contacts, c.expected) << c.value;
  }
}

TEST(SessionSettings, SourcesActInTheirOrder) {
  // The command line first, then the page's settings over it.
  auto options = SessionSettings::option_changes({"--frames=5", "--touch=simplificado", "--diagnostics"});
  // Unrelated options such as --frames are skipped, and naming a touch mode also turns touch on.
  EXPECT_EQ(options, parse(R"({"touch": "on", "touch_mode": "simplificado", "diagnostics": true})"));
  // A plain "on" sets the mode too, so it replaces a mode stored earlier.
  EXPECT_EQ(SessionSettings::option_changes({"--touch=on"}), parse(R"({"touch": "on", "touch_mode": "completo"})"));
  // Neither "off" nor an option without a value yields a change.
  EXPECT_EQ(SessionSettings::option_changes({"--touch=off", "--touch"}), Json::object());
  SessionSettings s;
  s.apply(options, {});
  // Only the keys the page names are overwritten; touch_mode is not among them and keeps the
  // command line's value.
  s.apply(SessionSettings::web_changes(R"({"touch": "off", "diagnostics": false})"), {});
  EXPECT_EQ(s.touch(), "off");
  EXPECT_EQ(s.touch_mode(), "simplificado");
  EXPECT_FALSE(s.diagnostics());
  // The page's text that is not a JSON object applies {}.
  for (const char* text : {"null", "", "[1]", "\"on\"", "{bad", "3"})
    EXPECT_EQ(SessionSettings::web_changes(text), Json::object()) << text;
}

TEST(SessionSettings, AndroidPreferencesOverTheDefaults) {
  test::TempDir dir;
  // The user directory must point at the temporary one before the preferences are read, so that a
  // real android.cfg cannot affect the result.
  test::EnvGuard user("ZELVORA_USER_DIR", dir.path().string());
  set_user_args({"--android-preview"});
  // No file: the preferences' own defaults.
  EXPECT_EQ(SessionSettings::android_changes(),
            parse(R"({"touch": "on", "touch_mode": "completo", "rhythm_highway": true, "music_muted": false,
                      "fx": "full"})"));
  // Writing the file between two reads also shows that the preferences are read afresh on each
  // call.
  dir.write("android.cfg",
            "[settings]\ntouch_mode=\"simplificado\"\nrhythm_highway=false\nmusic_muted=\"sim\"\nquality=\"low\"\n");
  Json changes = SessionSettings::android_changes();
  // The low quality becomes fx "lite", and the text "sim" is passed on unconverted, leaving its
  // reading to the settings.
  EXPECT_EQ(changes, parse(R"({"touch": "on", "touch_mode": "simplificado", "rhythm_highway": false,
                               "music_muted": "sim", "fx": "lite"})"));
  SessionSettings s;
  SettingsApplied a = s.apply(changes, {.master_mute = true});
  EXPECT_EQ(s.touch(), "on");
  EXPECT_FALSE(a.sound_muted);  // a text where a flag belongs reads as the default
  EXPECT_EQ(a.fx_quality, "lite");
  // The arguments outlive this test, so they are emptied for the ones that follow.
  set_user_args({});
}

TEST(SessionSettings, TogglesAndTheirStatuses) {
  SessionSettings s;
  // A toggle only returns the change. Calling it again on the next line gives the same answer,
  // since nothing flips until apply stores it.
  EXPECT_EQ(s.toggle_rhythm_highway(), parse(R"({"rhythm_highway": true})"));
  s.apply(s.toggle_rhythm_highway(), {});
  EXPECT_TRUE(s.rhythm_highway());
  EXPECT_EQ(s.toggle_rhythm_highway(), parse(R"({"rhythm_highway": false})"));

  EXPECT_EQ(SessionSettings::toggle_touch({true, false, true, false}), parse(R"({"touch": "off"})"));
  // The choice follows the first flag, not whether a pad is on screen: with only the rhythm part
  // showing, the toggle asks for the full pad.
  EXPECT_EQ(SessionSettings::toggle_touch({false, true, true, false}), parse(R"({"touch": "on"})"));
  EXPECT_EQ(SessionSettings::toggle_touch({}), parse(R"({"touch": "on"})"));
  EXPECT_EQ(SessionSettings::touch_status(true), "Gamepad virtual ligado (V)");
  EXPECT_EQ(SessionSettings::touch_status(false), "Gamepad virtual desligado (V)");

  EXPECT_EQ(SessionSettings::toggle_touch_mode("simplificado"), parse(R"({"touch_mode": "completo"})"));
  EXPECT_EQ(SessionSettings::toggle_touch_mode("completo"), parse(R"({"touch_mode": "simplificado"})"));
  EXPECT_EQ(SessionSettings::touch_mode_status("simplificado"), "Controles simplificado (B)");

  EXPECT_EQ(SessionSettings::toggle_diagnostics(true), parse(R"({"diagnostics": false})"));
  EXPECT_EQ(SessionSettings::toggle_diagnostics(false), parse(R"({"diagnostics": true})"));
}

TEST(TouchContext, EmptyWithoutASegmentAndThePendingActionOnlyForItsCommand) {
  EXPECT_TRUE(TouchContext::of(nullptr, std::nullopt, {}).empty);
  auto engine = test::make_engine(test::combo_catalog("intent_v1"));
  EXPECT_TRUE(TouchContext::of(engine.get(), std::nullopt, {}).empty);  // not started
  // Without a successful reset the context stays empty, even though the engine exists.
  ASSERT_TRUE(engine->reset(0.0).ok);
  engine->advance(0.5);
  auto ctx = TouchContext::of(engine.get(), std::nullopt, {"zv_toprock"});
  ASSERT_FALSE(ctx.empty);
  ASSERT_TRUE(ctx.move);
  EXPECT_EQ(ctx.move->id, "ready");
  EXPECT_EQ(ctx.graph, engine->graph);
  EXPECT_EQ(ctx.pending, "");
  EXPECT_EQ(ctx.highlight, std::vector<std::string>{"zv_toprock"});
  // The toprock is under way by 1.1, so the footwork sent at 1.2 is accepted but has to wait,
  // which creates the pending intent needed below.
  engine->submit_command("toprock", "", "neutral", 1.0);
  engine->advance(1.1);
  auto cmd = engine->submit_command("footwork", "", "neutral", 1.2);  // waits for the toprock's door
  ASSERT_TRUE(cmd && cmd->accepted);
  auto pending = engine->pending_intent();
  ASSERT_TRUE(pending);
  // The caller supplies the action's name with the sequence number of its command. The name is
  // used only if that number matches the pending intent; the move id, "six", comes from the
  // engine.
  ctx = TouchContext::of(engine.get(), std::make_pair(pending->seq, std::string("footwork")), {});
  EXPECT_EQ(ctx.pending, pending->move_id);
  EXPECT_EQ(ctx.pending, "six");
  EXPECT_EQ(ctx.pending_action, "footwork");
  // One number further on, the pair belongs to another command, so "power" must not be shown for
  // the waiting footwork.
  ctx = TouchContext::of(engine.get(), std::make_pair(pending->seq + 1, std::string("power")), {});
  EXPECT_EQ(ctx.pending_action, "");
}

}  // namespace
}  // namespace zel
