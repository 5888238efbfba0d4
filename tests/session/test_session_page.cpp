// The training scene under its host page: the binding, the page's actions, the telemetry
// reports and their throttle, leaving for another mode, and the HUD's requests where the page
// or Android changes the answer.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "dancer/dance_presenter.hpp"
#include "engine/audio/mixer.hpp"
#include "engine/scene/tree.hpp"
#include "page_fixture.hpp"
#include "session/android_preferences.hpp"
#include "session/scene_companions.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

using test::PageRig;

// One step of a page script: an action (with an optional payload), or frames ("frames", n) of
// 30 ms each.
struct Step {
  // The word "frames" is reserved: play() runs frames for it, and sends anything else to the page
  // as an action, including an unknown name or an empty one.
  std::string action;
  int frames = 0;
  // An absent payload and an empty text are different inputs; play() hands the optional on as it
  // is, so a script can send either.
  std::optional<std::string> payload = {};
};

// Runs the steps in order on one rig. The numbers put in reports_after are running totals since
// the rig was made, not reports per step: a step that sends nothing repeats the number before it.
void play(PageRig& rig, const std::vector<Step>& script, std::vector<int>* reports_after = nullptr) {
  for (const Step& step : script) {
    if (step.action == "frames") {
      rig.frames(step.frames, 30'000);
    } else {
      rig.host.send({step.action, step.payload});
    }
    if (reports_after) reports_after->push_back(static_cast<int>(rig.reports().size()));
  }
}

// ---- Binding --------------------------------------------------------------------------------

TEST(SessionPage, BindingTakesThePageAndWaitsForItsStart) {
  PageRig rig;
  // A second rig without a page stands beside the first, so the same fields can be read in both
  // answers: waiting for the page, and running from the start.
  test::PageRig desktop(false);
  EXPECT_TRUE(rig.session().host_page);
  EXPECT_FALSE(rig.session().run_started);
  EXPECT_FALSE(rig.session().is_process_enabled());
  EXPECT_EQ(rig.host.zelvora().bound().size(), 1u);
  EXPECT_EQ(rig.host.zelvora().property("sceneRole"), PageValue("training"));
  EXPECT_TRUE(rig.clock.web_audio);
  EXPECT_EQ(rig.session().restarts, 0);
  // Frames before the start leave the run where it stood.
  const double beat = rig.rig->engine->now_beat;
  // The rig still drives its frames here, but the session's own processing is off until "start",
  // so the engine's beat must stay exactly equal, not just close.
  rig.frames(10);
  EXPECT_EQ(rig.rig->engine->now_beat, beat);
  EXPECT_TRUE(rig.reports().empty());

  // Off the web: no page, the frame runs from the start.
  EXPECT_FALSE(desktop.session().host_page);
  EXPECT_TRUE(desktop.session().run_started);
  EXPECT_TRUE(desktop.session().is_process_enabled());
  EXPECT_FALSE(desktop.clock.web_audio);
  // Called by hand, since the check is about the report itself: without a page it must make no
  // call at all, rather than one that goes unanswered.
  desktop.session()._report_web();
  EXPECT_TRUE(desktop.host.page().calls().empty());
}

// Either reason alone is enough to start without the page's "start". A started run shows in three
// places together: run_started, the enabled frame and one restart. With neither reason the session
// keeps waiting.
TEST(SessionPage, AReturnToTrainingOrAStoryAutostartStartsTheRunAtOnce) {
  struct Case {
    bool studio_return;
    bool story_autostart;
    bool started;
  } cases[] = {{true, false, true}, {false, true, true}, {false, false, false}};
  for (const Case& c : cases) {
    PageRig rig;
    // Set before _start_page_run, which reads the flag and clears it in the same call.
    rig.host.set_property("studioReturn", c.studio_return);
    rig.session()._start_page_run(c.story_autostart);
    EXPECT_EQ(rig.session().run_started, c.started);
    EXPECT_EQ(rig.session().is_process_enabled(), c.started);
    EXPECT_EQ(rig.session().restarts, c.started ? 1 : 0);
    // The flag is good for one start. It reads false afterwards in each row, so a return to
    // training cannot start a later scene by itself.
    EXPECT_EQ(rig.host.zelvora().property("studioReturn"), PageValue(false));
  }
}

// Covers the two ways out: the clean-up that unbinds, and a session freed while its binding is
// still in place. In the second case the page keeps calling, and those calls must not touch the
// freed object.
TEST(SessionPage, LeavingTheSceneSilencesThePage) {
  PageRig rig;
  rig.session()._unbind_page();
  EXPECT_TRUE(rig.host.zelvora().bound().empty());

  // Freed while still bound (the page's flags change scene without the clean-up): the page's
  // later calls reach nothing.
  PageRig left;
  left.host.send({"start"});
  // queue_free only marks the node; the flush carries out the deletion. Without the flush the
  // session would still be alive when the page calls, and the checks below would prove nothing
  // about a freed one.
  left.tree().queue_free(left.rig->session);
  left.tree().flush_deferred();
  // The rig's pointer now refers to a deleted session, so it is cleared before anything can follow
  // it.
  left.rig->session = nullptr;
  // The log is emptied so that the checks below see only what the page's calls cause after the
  // session is gone.
  left.host.page().clear_log();
  left.host.send({"pause"});
  left.host.send({"start"});
  EXPECT_TRUE(left.host.texts_sent("telemetry").empty());
  EXPECT_FALSE(left.tree().is_paused());
}

// ---- Telemetry throttle -----------------------------------------------------------------------

TEST(SessionPage, ReportsFollowTheThrottle) {
  // With the flag, 12 frames of 30 ms give 3 reports, one per 120 ms. The pause adds a fourth at
  // once, and the single frame after the resume is too early for a fifth. Without the flag the one
  // report is spent in the first 12 frames, so the pause adds none. The last two rows show that an
  // early pause leaves the first frame after the start its report.
  struct Case {
    const char* name;
    bool diagnostics;
    std::vector<Step> script;
    // Needs one entry per step of the script, since the whole vectors are compared.
    std::vector<int> reports_after;  // after each step
  } cases[] = {
      {"one report without the flag, none on a pause",
       false,
       {{"start"}, {"frames", 12}, {"pause"}, {"resume"}, {"frames", 4}},
       {0, 1, 1, 1, 1}},
      {"every fourth 30 ms frame with the flag, a pause at once",
       true,
       {{"start"}, {"frames", 12}, {"pause"}, {"resume"}, {"frames", 1}},
       {0, 3, 4, 4, 4}},
      {"a pause before the start sends nothing and uses up nothing",
       false,
       {{"pause"}, {"resume"}, {"start"}, {"frames", 1}, {"frames", 5}},
       {0, 0, 0, 1, 1}},
      {"a pause before the start sends nothing with the flag either",
       true,
       {{"pause"}, {"start"}, {"resume"}, {"frames", 1}},
       {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageRig rig(true, c.diagnostics);
    std::vector<int> got;
    play(rig, c.script, &got);
    EXPECT_EQ(got, c.reports_after);
    // This includes the report sent by a pause: "running" says that the run has started, not that
    // time is moving.
    for (const Json& report : rig.reports()) EXPECT_EQ(report["running"], true);
  }
}

// ---- The report -------------------------------------------------------------------------------

TEST(SessionPage, TheReportHasItsKeysInOrderAsCompactText) {
  PageRig rig;
  rig.host.send({"start"});
  rig.frames(1);
  const std::vector<std::string> texts = rig.host.texts_sent("telemetry");
  // One frame is enough, because the first frame after the start reports without waiting for the
  // throttle.
  ASSERT_EQ(texts.size(), 1u);
  const Json report = *json::parse(texts[0]);
  // Compact: no line breaks nor spaces between the tokens (the texts keep their own).
  EXPECT_EQ(texts[0].find('\n'), std::string::npos);
  // Writing the parsed report again must give the same text, which fails on extra spaces and also
  // if parsing lost the order of the keys.
  EXPECT_EQ(texts[0], json::dump(report));
  std::vector<std::string> keys;
  for (const auto& item : report.items()) keys.push_back(item.key());
  const std::vector<std::string> expected = {
      "running", "paused", "move", "pending", "intent", "animation", "stage_position", "stage_rotation", "origin",
      "avatar", "avatar_base", "avatar_look", "library_built", "missing", "score", "beat", "song_time", "audio",
      "output_latency", "fps", "bridges", "bpm", "beat_offset_s", "track", "tutorial", "camera", "controls",
      "contextual", "restarts", "combo", "last_source", "last_command", "last_segment", "rhythm_highway", "rhythm",
      "subdivisions", "hud_top_panels_clear", "battle", "touch", "contacts", "diagnostics", "view", "safe",
      "frame_ms", "arena_props", "training_tavico", "crowd_count", "crowd_npcs", "meshy_spectators", "draw_calls",
      "arena_variant", "arena_setup_ms", "primitives", "render_mem", "static_memory", "paused_menu"};
  // The comparison is by position, so a new key has to be added to the list at the place where the
  // report writes it.
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(report["move"], rig.rig->engine->current_move()->id);
  EXPECT_EQ(report["bpm"], test::SESSION_BPM);
  // Outside a battle the key stays, with an empty object, so the page can read it without first
  // asking whether it is there.
  EXPECT_EQ(report["battle"], Json::object());
  EXPECT_EQ(report["paused_menu"], false);
  // No rotation, written as x, y, z, w: the 1.0 of the identity quaternion comes last.
  EXPECT_EQ(report["stage_rotation"], Json::array({0.0, 0.0, 0.0, 1.0}));
  std::vector<std::string> touch_keys;
  for (const auto& item : report["touch"].items()) touch_keys.push_back(item.key());
  EXPECT_EQ(touch_keys, (std::vector<std::string>{"visible", "mode", "fingers", "held", "modifier", "direction",
                                                  "presses", "size", "opacity", "layer", "second", "rects"}));
}

// The report tells the page what the scene itself keeps, not the report's defaults.
TEST(SessionPage, TheReportCarriesTheScenesOwnState) {
  PageRig rig(true, true);
  TrainingSession& s = rig.session();
  // Chosen before the start, so the report also shows that starting a run keeps the camera mode.
  s._camera_mode = std::string(TrainingCamera::FIXED);
  rig.host.send({"start"});
  rig.frames(8, 30'000);
  ASSERT_FALSE(rig.reports().empty());
  const Json report = rig.reports().back();
  EXPECT_EQ(report["camera"], "fixa");
  EXPECT_GT(s._arena_build_ms, 0.0);  // the start built the plaza again
  EXPECT_EQ(report["arena_setup_ms"], s._arena_build_ms);
  EXPECT_EQ(report["arena_variant"], "3d");  // no photo backdrop
  ASSERT_TRUE(s._frame_stats().has_value());
  EXPECT_EQ(report["frame_ms"], s._frame_stats()->to_json());
  // The frames of this rig last 30 ms each, so the median is exactly 30.0 and needs no tolerance.
  EXPECT_EQ(report["frame_ms"]["median"], 30.0);
  EXPECT_EQ(report["contacts"], s.contact_stats().to_json());
  EXPECT_EQ(report["rhythm"], s._rhythm_taps_report());
  // rfind with position 0 tests for a prefix. The report keeps the "Agora: " that the session cuts
  // off before it gives the hint to the HUD.
  EXPECT_EQ(report["controls"].get<std::string>().rfind("Agora: ", 0), 0u) << report["controls"];
  std::vector<std::string> contextual;
  for (const ControlRow& row : ChapterControls::contextual(*s.graph, s.engine->current_move(), false)) {
    contextual.push_back(row.move_id);
  }
  // Guards the comparison below, which two empty lists would also pass.
  EXPECT_FALSE(contextual.empty());
  EXPECT_EQ(report["contextual"], Json(contextual));
  EXPECT_GT(report["static_memory"].get<double>(), 0.0);
}

TEST(SessionPage, DiagnosticsKeysAreEmptyWithoutTheFlag) {
  // A bare report with no session behind it. The gated fields get values other than their empties,
  // so an empty value in the text can come only from the flag and not from a field left unfilled.
  TelemetryReport r;
  r.avatar_look = Json{{"base", "bboy"}};
  r.rhythm_highway = Json{{"notes", 3}};
  r.touch.rects = Json{{"mod_a", Json::array({0.1, 0.2, 0.1, 0.1})}};
  r.arena_props = Json::array({"bench"});
  r.training_tavico = Json{{"radius", 4.05}};
  r.crowd_count = 8;
  r.crowd_npcs = Json::array({Json{{"id", "a"}}});
  r.meshy_spectators = 2;
  r.draw_calls = 90;
  r.bridges = {"drop"};
  r.primitives = 1000;
  // What a key holds with the flag and without it. "primitives" is the control row: it is not
  // gated and stays 1000 both times, so a report that emptied everything would fail.
  struct Row {
    const char* key;
    Json with;
    Json without;
  } rows[] = {
      {"avatar_look", r.avatar_look, Json::object()},   {"rhythm_highway", r.rhythm_highway, Json::object()},
      {"arena_props", r.arena_props, Json::array()},    {"training_tavico", r.training_tavico, Json::object()},
      {"crowd_count", 8, 0},                            {"crowd_npcs", r.crowd_npcs, Json::array()},
      {"meshy_spectators", 2, 0},                       {"draw_calls", 90, 0},
      {"bridges", Json::array({"drop"}), Json::array()}, {"primitives", 1000, 1000},
  };
  r.diagnostics_mode = true;
  const Json on = r.to_json();
  r.diagnostics_mode = false;
  const Json off = r.to_json();
  for (const Row& row : rows) {
    EXPECT_EQ(on[row.key], row.with) << row.key;
    EXPECT_EQ(off[row.key], row.without) << row.key;
  }
  // The rectangles sit one level down, inside "touch", where the table's lookup by top-level key
  // does not reach.
  EXPECT_EQ(on["touch"]["rects"], r.touch.rects);
  EXPECT_EQ(off["touch"]["rects"], Json::object());
}

// The figure is reported when five conditions hold together: the flag, a figure in the sources, a
// visible one, the plaza, and no story director. The first row meets them all and each later row
// breaks exactly one, so a failure points at its condition.
TEST(SessionPage, BridgesAndTheMentorsFigureOnlyInDiagnosticsMode) {
  struct Case {
    const char* name;
    bool diagnostics;
    bool figure;
    bool hidden;
    bool plaza;
    bool mission;
    bool tavico_reported;
  } cases[] = {
      {"diagnostics on the plaza", true, true, false, true, false, true},
      {"without the flag", false, true, false, true, false, false},
      {"without a figure", true, false, false, true, false, false},
      {"hidden figure", true, true, true, true, false, false},
      {"off the plaza", true, true, false, false, false, false},
      {"in a story mission", true, true, false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageRig rig(true, c.diagnostics);
    // The node is in the tree in each case. What the "without a figure" row leaves out is the
    // telemetry source, so the report must go by that pointer and not search the tree by name.
    Node3D* figure = rig.tree().root()->make_child<Node3D>("TavicoIdle");
    figure->set_position({1.0f, 0.0f, -2.0f});
    figure->visible = !c.hidden;
    Camera camera;
    camera.look_at({0.0f, 1.6f, 4.5f}, {0.0f, 1.0f, 0.0f});
    rig.session().telemetry_sources.camera = &camera;
    if (c.figure) rig.session().telemetry_sources.training_tavico = figure;
    if (c.mission) rig.session().director = &rig.rig->director;
    rig.host.send({"start"});
    // "start" chooses the stage again; the mat arena stands for a match's or a mission's stage.
    rig.rig->arena.plaza = c.plaza;
    // The bridge is fed to the presenter directly, without playing a combo. Its event stands at
    // 0.1 and the flush is given 0.2, so it is already handled when the next frame builds the
    // report.
    auto bridge = std::make_shared<MoveStartEvent>();
    bridge->move_id = "drop";
    bridge->beat = 0.1;
    rig.rig->presenter->handle_event(bridge, 0.1);
    rig.session()._flush_visual_queue(0.2);
    rig.frames(1);
    ASSERT_EQ(rig.reports().size(), 1u);
    const Json report = rig.reports()[0];
    EXPECT_EQ(report["bridges"], c.diagnostics ? Json::array({"drop"}) : Json::array());
    const Json& tavico = report["training_tavico"];
    if (!c.tavico_reported) {
      EXPECT_EQ(tavico, Json::object());
      // These rows stop here, because an empty object has no position, radius or screen to read.
      continue;
    }
    EXPECT_EQ(tavico["position"], Json::array({1.0, 0.0, -2.0}));
    EXPECT_EQ(tavico["radius"], 4.05);
    // The screen point is in fractions of the view, with 0.5 at the centre. The camera stands at x
    // = 0 and looks along −z, so a figure at x = 1 falls in the right half. The size is asserted
    // first because the next lines index the pair.
    ASSERT_EQ(tavico["screen"].size(), 2u);
    // 1 m above the figure: right of the centre, on the screen.
    EXPECT_GT(tavico["screen"][0].get<double>(), 0.5);
    EXPECT_GT(tavico["screen"][1].get<double>(), 0.0);
    EXPECT_LT(tavico["screen"][1].get<double>(), 1.0);
  }
}

// ---- Actions ----------------------------------------------------------------------------------

TEST(SessionPage, StartAndRestartFollowThePageAndTheRun) {
  // Restarts and plazas are counted apart because they part company: a second "start" gives 1
  // restart but 2 plazas, and so does a restart while paused, which chooses the stage again but
  // leaves the run alone. In an online match the run starts with no plaza built. When page and
  // scene disagree about the dancer, the start becomes a navigation to "training" and both counts
  // stay 0.
  struct Case {
    const char* name;
    std::string dancer;  // the page's trainingDancer()
    // The scene's own choice, weighed against the page's answer. An empty answer names nobody and
    // so never disagrees in these rows.
    bool playing_as_tavico;
    bool online;
    std::vector<Step> script;
    int restarts;
    int plazas;
    std::vector<std::string> navigated;
  } cases[] = {
      {"the first start", "", false, false, {{"start"}}, 1, 1, {}},
      {"a second start only re-chooses the stage", "", false, false, {{"start"}, {"start"}}, 1, 2, {}},
      {"the page names the mentor, the scene chose the player", "tavico", false, false, {{"start"}}, 0, 0, {"training"}},
      {"the page names the player, the scene chose the mentor", "student", true, false, {{"start"}}, 0, 0, {"training"}},
      {"the mentor agreed", "tavico", true, false, {{"start"}}, 1, 1, {}},
      {"in an online match the body is not reloaded", "tavico", false, true, {{"start"}}, 1, 0, {}},
      {"a restart before the start", "", false, false, {{"restart"}}, 0, 1, {}},
      {"a restart while running", "", false, false, {{"start"}, {"restart"}}, 2, 2, {}},
      {"a restart while paused", "", false, false, {{"start"}, {"pause"}, {"restart"}}, 1, 2, {}},
      {"a restart after the resume", "", false, false, {{"start"}, {"pause"}, {"resume"}, {"restart"}}, 2, 2, {}},
      {"an unknown action or an empty one", "", false, false, {{"jump"}, {""}}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageRig rig;
    // Both answers must be in place before the script runs, since "start" asks for them.
    rig.host.answer("trainingDancer", PageValue(c.dancer)).answer("onlineActive", c.online);
    rig.session()._playing_as_tavico = c.playing_as_tavico;
    play(rig, c.script);
    EXPECT_EQ(rig.session().restarts, c.restarts);
    EXPECT_EQ(rig.session().plazas, c.plazas);
    std::vector<std::string> navigated;
    for (const auto& ask : rig.navigation.asks) {
      // The page has to go along with the request, so that the navigation can deal with it as
      // well.
      EXPECT_TRUE(ask.with_page);
      navigated.push_back(ask.mode);
    }
    EXPECT_EQ(navigated, c.navigated);
    // A run counts as started only through "start": the row with a lone "restart" builds a plaza
    // and still has no run.
    EXPECT_EQ(rig.session().run_started, c.restarts > 0);
  }
}

// The flags have an order: moves, then studio, then story. With all three set only moves is opened
// and cleared, and the other two stay set for a later start.
TEST(SessionPage, TheStartFlagsOpenTheirModeAndClearOnlyTheirOwn) {
  struct Case {
    bool moves, studio, story;
    // Only moves goes through the mode navigation. Studio and story ask the tree for their scene
    // directly, so their lists are empty while the pending scene is set.
    std::vector<std::string> navigated;
    std::string scene;  // the asked scene switch
    std::vector<bool> flags_after;  // moves, studio, story
  } cases[] = {
      {true, true, true, {"moves"}, std::string(ModeNavigation::MOVES), {false, true, true}},
      {false, true, true, {}, std::string(ModeNavigation::STUDIO_SCENE), {false, false, true}},
      {false, false, true, {}, std::string(ModeNavigation::MENU_SCENE), {false, false, false}},
  };
  for (const Case& c : cases) {
    PageRig rig;
    rig.host.set_property("moves", c.moves).set_property("studio", c.studio).set_property("story", c.story);
    rig.host.send({"start"});
    std::vector<std::string> navigated;
    for (const auto& ask : rig.navigation.asks) navigated.push_back(ask.mode);
    EXPECT_EQ(navigated, c.navigated);
    EXPECT_EQ(rig.tree().pending_scene(), c.scene);
    // The flags are read back through the host, as a later scene would find them.
    HostPage page = rig.host.host();
    EXPECT_EQ((std::vector<bool>{page.moves(), page.studio(), page.story()}), c.flags_after);
    EXPECT_FALSE(rig.session().run_started);
    EXPECT_EQ(rig.session().restarts, 0);
  }
}

TEST(SessionPage, PauseAndResumeStopAndRestartTheSongTime) {
  PageRig rig;
  // A resume before the start resumes nothing of the run: the frame stays off.
  rig.host.send({"resume"});
  EXPECT_FALSE(rig.session().is_process_enabled());
  rig.host.send({"start"});
  rig.frames(6);
  // A modifier held when the pause comes must be let go. If the finger lifted during the pause,
  // the button could otherwise stay down after the resume.
  rig.rig->mapper->touch_hold(0, std::string(InputMapper::TOUCH_KIND_MODIFIER), "mod_a");
  rig.host.send({"pause"});
  EXPECT_TRUE(rig.session().scene_paused());
  EXPECT_EQ(rig.rig->mapper->touch_held_count(), 0);
  const double at_pause = rig.clock.song_time();
  const double engine_beat = rig.rig->engine->now_beat;
  // Thirty frames pass under the pause, and neither the song time nor the engine's beat may move,
  // not even by rounding.
  rig.frames(30);
  EXPECT_EQ(rig.clock.song_time(), at_pause);
  EXPECT_EQ(rig.rig->engine->now_beat, engine_beat);
  rig.host.send({"resume"});
  EXPECT_FALSE(rig.session().scene_paused());
  rig.frames(6);
  // The song goes on from where it stopped: the six frames after the resume are added to the
  // paused time and the thirty before it are not.
  EXPECT_NEAR(rig.clock.song_time(), at_pause + 6 * test::FRAME_USEC / 1e6, 1e-9);
  EXPECT_GT(rig.rig->engine->now_beat, engine_beat);
  // The first "resume" is the one sent before the start: it reaches the clock although the run
  // stays off. "start" itself adds no entry.
  EXPECT_EQ(rig.clock.calls, (std::vector<std::string>{"resume", "pause", "resume"}));

  // After a battle's end turned the frame off, the resume turns it on again.
  rig.session().set_process_enabled(false);
  rig.host.send({"pause"});
  rig.host.send({"resume"});
  EXPECT_TRUE(rig.session().is_process_enabled());
}

// The texts include broken JSON, JSON of the wrong type and a quote that would close a script
// string. They go to one session in turn, so each one also meets whatever state the earlier ones
// left.
TEST(SessionPage, PayloadsOfAnyShapeApplyWithoutThrowingOrEvaluating) {
  PageRig rig;
  const std::vector<HostAction> actions = {
      {"settings", "null"},   {"layout", "[1]"},     {"settings", "{\"touch_size\": \"big\"}"},
      {"settings", "{"},      {"layout", std::nullopt}, {"settings", std::nullopt},
      {"navigate", std::nullopt}, {"navigate", "\"); alert(1); (\""}, {"start", "x"},
  };
  for (const HostAction& a : actions) EXPECT_NO_THROW(rig.host.send(a)) << a.action;
  // A payload is handled as data. No text may reach the page as script to evaluate, whatever it
  // holds.
  for (const test::PageCall& call : rig.host.page().calls()) EXPECT_NE(call.kind, test::PageCall::Kind::Eval);
  // A missing mode and an unknown one are both dropped before the navigation is asked.
  EXPECT_TRUE(rig.navigation.asks.empty());
  // What the settings make of such texts.
  EXPECT_EQ(SessionSettings::web_changes("null"), Json::object());
  EXPECT_EQ(SessionSettings::web_changes("[1]"), Json::object());
  SessionSettings settings;
  // The key is known but its value is a text, so it is ignored and the size keeps its default of
  // 1.0.
  settings.apply(SessionSettings::web_changes("{\"touch_size\": \"big\"}"), {});
  EXPECT_EQ(settings.touch_size(), 1.0);
}

// ---- Leaving for another mode ----------------------------------------------------------------------

TEST(SessionPage, NavigateHandsThePageToTheNavigation) {
  // An accepted mode sets off the whole departure: the clock stops, the page's music stops, the
  // tree is unpaused and a scene is pending. A refused one must do none of it, so the checks read
  // both ways from the same flag. The menu is the one mode that also calls showMenu.
  struct Case {
    std::optional<std::string> mode;
    bool navigated;
    std::string studio_return;  // "" : left alone
    int show_menu;
  } cases[] = {
      {"story", true, "false", 0},   {"training", true, "true", 0}, {"online", true, "true", 0},
      {"moves", true, "false", 0},   {"menu", true, "", 1},         {"bogus", false, "", 0},
      {std::nullopt, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.value_or("<none>"));
    PageRig rig;
    rig.host.send({"start"});
    // Paused on purpose. A pause left on would carry over into the next scene, and from an
    // unpaused tree the test could not see it being lifted.
    rig.tree().set_paused(true);
    rig.host.send({"navigate", c.mode});
    ASSERT_EQ(rig.navigation.asks.size(), c.navigated ? 1u : 0u);
    EXPECT_EQ(rig.clock.calls, c.navigated ? std::vector<std::string>{"stop"} : std::vector<std::string>{});
    EXPECT_EQ(rig.page_calls("stopMusic"), c.navigated ? 1 : 0);
    EXPECT_EQ(rig.page_calls("showMenu"), c.show_menu);
    const PageValue flag = rig.host.zelvora().property("studioReturn");
    // Folds the property into the table's three texts: truthy, exactly false, or neither, which
    // means that nobody wrote it.
    EXPECT_EQ(flag.truthy() ? "true" : flag == PageValue(false) ? "false" : "", c.studio_return);
    EXPECT_EQ(rig.tree().is_paused(), !c.navigated);
    EXPECT_EQ(!rig.tree().pending_scene().empty(), c.navigated);
  }
}

// ---- The HUD's requests where the platform changes the answer --------------------------------------

enum class Platform { Desktop, Page, Android };
enum class Request { Pause, Resume, Restart, Sound, Navigate };

// These names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores and wants each one unique.
std::string platform_name(Platform p) {
  return p == Platform::Desktop ? "Desktop" : p == Platform::Page ? "HostPage" : "AndroidPreview";
}
// GoogleTest finds this overload through the namespace of its argument, so it must stay in the
// same one as Platform. Failures then show the name and not a raw value.
void PrintTo(Platform p, std::ostream* os) { *os << platform_name(p); }

// What the scene shows after a request, counted from the start of the run.
struct Seen {
  // The own pause also pauses the tree, but a paused tree does not imply an own pause: with the
  // page the tree stops while the HUD's panel stays closed.
  bool own_pause = false;    // the scene's own pause, with the HUD's paused panel
  bool tree_paused = false;  // by the own pause, or by the page's "pause"
  int request_pause = 0;     // requestPause() calls
  int restarts = 0;          // runs restarted (each clears the HUD's history)
  int toggle_sound = 0;      // toggleSound() calls
  std::string music_muted;   // android.cfg's "music_muted", "" when not stored
  bool muted = false;        // the HUD's sound icon and the master bus
  int navigated = 0;         // asks of the mode navigation
  bool with_page = false;    // the last ask came with the page
};

// The requests in order, each with what the desktop, the page and the Android preview make of
// it. The page answers requestPause() as a host page does, by sending "pause".
struct HudRow {
  const char* name;
  Request request;
  // The full state after this row and the ones before it, not the change it makes, so counts carry
  // on downwards: once restarts is 1 it is written in each later row. Fields left out keep their
  // defaults, and the named ones must follow the order of Seen.
  Seen desktop, page, android;
} const HUD_ROWS[] = {
    {"pause", Request::Pause,
     {.own_pause = true, .tree_paused = true},
     {.tree_paused = true, .request_pause = 1},
     {.own_pause = true, .tree_paused = true}},
    {"resume ends the own pause, nothing with the page", Request::Resume,
     {},
     {.tree_paused = true, .request_pause = 1},
     {}},
    {"pause again", Request::Pause,
     {.own_pause = true, .tree_paused = true},
     {.tree_paused = true, .request_pause = 2},
     {.own_pause = true, .tree_paused = true}},
    {"restart ends the own pause, nothing with the page", Request::Restart,
     {.restarts = 1},
     {.tree_paused = true, .request_pause = 2, .restarts = 1},
     {.restarts = 1}},
    {"sound", Request::Sound,
     {.restarts = 1},
     {.tree_paused = true, .request_pause = 2, .restarts = 1, .toggle_sound = 1},
     {.restarts = 1, .music_muted = "true", .muted = true}},
    {"sound again", Request::Sound,
     {.restarts = 1},
     {.tree_paused = true, .request_pause = 2, .restarts = 1, .toggle_sound = 2},
     {.restarts = 1, .music_muted = "false"}},
    {"navigate", Request::Navigate,
     {.restarts = 1, .navigated = 1},
     {.request_pause = 2, .restarts = 1, .toggle_sound = 2, .navigated = 1, .with_page = true},
     {.restarts = 1, .music_muted = "false", .navigated = 1}},
};

std::string stored_music_muted() {
  // A missing file reads as empty text, which gives the same "" as a file without the key.
  const std::string cfg = files::read_text(AndroidPreferences::path()).value_or("");
  const std::string key = "music_muted=";
  const std::size_t at = cfg.find(key);
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size();
  // If the value is the last thing in the file, find returns npos, and the huge length that
  // results is cut by substr at the end of the text. So "music_muted=true" gives "true" with or
  // without a line break after it.
  return cfg.substr(from, cfg.find('\n', from) - from);
}

// A mixer of the test's own as the main one (the master bus), for as long as it stands.
struct MainMixer {
  // The members are initialised before this body runs, so the mixer exists and the earlier main
  // one is already remembered when the main mixer is replaced.
  MainMixer() { Mixer::set_main(&mixer); }
  // Runs before the members are destroyed, so the main pointer never refers to a mixer that is
  // gone.
  ~MainMixer() { Mixer::set_main(before); }
  Mixer* const before = Mixer::main();
  // Declared before the mixer, which is built with it; members are created in this order and
  // destroyed in reverse.
  ManualClock clock{0};
  Mixer mixer{clock, 48000};
};

class SessionHudRequests : public ::testing::TestWithParam<Platform> {};

TEST_P(SessionHudRequests, EachPlatformAnswersInItsOwnWay) {
  const Platform platform = GetParam();
  PageRig rig(platform == Platform::Page);  // with a user folder of its own
  // The run's host, as the game's start-up sees it.
  rig.rig->run.host.reset();
  // The platforms differ only in these inputs: the Android preview comes from a command-line flag,
  // the page from the last argument, and the desktop has neither.
  rig.rig->run.host.emplace(test::options(platform == Platform::Android ? std::vector<std::string>{"--android-preview"}
                                                                        : std::vector<std::string>{},
                                          false, platform == Platform::Page));
  MainMixer main;
  Mixer& mixer = main.mixer;
  TrainingSession& s = rig.session();
  s._connect_hud_requests();
  test::RecordingHud& hud = rig.rig->hud;
  if (platform == Platform::Page) {
    // Answers within the call itself: by the time the HUD's request returns, "pause" has already
    // reached the session. Without this answer the page would count the request but the tree would
    // keep running.
    rig.host.zelvora().method("requestPause", [&rig](const PageArgs&) {
      rig.host.send({"pause"});
      return PageValue();
    });
    // With a page the run waits for this; the other two platforms are running already.
    rig.host.send({"start"});
  }
  rig.frames(10);
  // Starting a run may clear the history too, so the restarts below are counted from here.
  const int clears_at_start = hud.history_clears;

  // One session goes through the rows in order, so a row cannot be moved or taken out without
  // changing the expected state of those after it.
  for (const HudRow& row : HUD_ROWS) {
    SCOPED_TRACE(row.name);
    switch (row.request) {
      case Request::Pause: hud.pause_requested.emit(); break;
      case Request::Resume: hud.resume_requested.emit(); break;
      case Request::Restart: hud.restart_requested.emit(); break;
      case Request::Sound: hud.sound_requested.emit(); break;
      case Request::Navigate: hud.navigate_requested.emit("story"); break;
    }
    const Seen& want = platform == Platform::Desktop ? row.desktop : platform == Platform::Page ? row.page : row.android;
    EXPECT_EQ(s._desktop_paused, want.own_pause);
    EXPECT_EQ(hud.paused_panel, want.own_pause);
    EXPECT_EQ(rig.tree().is_paused(), want.tree_paused);
    EXPECT_EQ(rig.page_calls("requestPause"), want.request_pause);
    EXPECT_EQ(hud.history_clears - clears_at_start, want.restarts);
    EXPECT_EQ(rig.page_calls("toggleSound"), want.toggle_sound);
    EXPECT_EQ(stored_music_muted(), want.music_muted);
    EXPECT_EQ(hud.sound_muted, want.muted);
    // With the page the master bus stays unmuted, because the sound request is passed on through
    // toggleSound. On Android the mute changes the bus, the HUD's icon and the stored preference
    // together.
    EXPECT_EQ(mixer.master_muted(), want.muted);
    // An assertion, not an expectation: back() on an empty list would be undefined.
    ASSERT_EQ(static_cast<int>(rig.navigation.asks.size()), want.navigated);
    if (want.navigated > 0) {
      EXPECT_EQ(rig.navigation.asks.back().with_page, want.with_page);
    }
  }
}

// Each platform runs as a test of its own with a fresh rig, named for instance
// Platforms/SessionHudRequests.EachPlatformAnswersInItsOwnWay/Desktop.
INSTANTIATE_TEST_SUITE_P(Platforms, SessionHudRequests,
                         ::testing::Values(Platform::Desktop, Platform::Page, Platform::Android),
                         [](const auto& info) { return platform_name(info.param); });

}  // namespace
}  // namespace zel
