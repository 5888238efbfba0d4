// The windmill capture preview over a capture file the tests write (the technical body with its
// windmill clip under each id of the "hybrid_v2" sequence) in a temporary folder standing for
// the developer folder.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/files.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/platform/host_info.hpp"
#include "engine/platform/input_router.hpp"
#include "engine/render/image.hpp"
#include "engine/render/renderer.hpp"
#include "engine/scene/tree.hpp"
#include "engine/ui/choice_list.hpp"
#include "engine/ui/push_button.hpp"
#include "engine/ui/text_label.hpp"
#include "engine/ui/ui_layer.hpp"
#include "session/beat_conductor.hpp"
#include "session/session_services.hpp"
#include "session/windmill_capture_fixture.hpp"
#include "session/windmill_preview.hpp"
#include "support/test_support.hpp"

namespace zel::test {
namespace {

constexpr double FRAME_S = 1.0 / 60.0;

// A key seen by the nodes the preview leaves it to.
class KeyWitness : public Node {
 public:
  KeyWitness() : Node("Witness") {}
  std::vector<KeyId> seen;

 protected:
  void late_input(DeviceEvent& event) override {
    if (const auto* key = event.as<DeviceEvent::Key>(); key && key->pressed) seen.push_back(key->physical);
  }
};

// The training scene's three siblings, a node that sees what the preview does not take, and
// the preview with a null renderer.
struct PreviewRig {
  explicit PreviewRig(std::vector<std::string> args = {"--avatar=captura"}, bool with_capture = true) {
    if (with_capture) write_windmill_capture(dev.path(), *WindmillPreview::version("hybrid_v2"));
    tree.set_clock(&clock);
    Node* root = tree.root();
    dancer = root->make_child<Node3D>("Dancer");
    hud = root->make_child<ConsoleHud>("Hud");
    conductor = root->make_child<BeatConductor>("BeatConductor");
    witness = root->make_child<KeyWitness>();
    renderer = make_null_backend({});
    HostInfo host;
    host.user_args = std::move(args);
    ScopedHostInfo scoped(host);
    preview = place_windmill_preview(*root, renderer.get());
  }

  void frame(double seconds = FRAME_S) {
    clock.advance_usec(static_cast<std::int64_t>(std::llround(seconds * 1e6)));
    tree.input().begin_frame();
    tree.process_frame(seconds);
    renderer->render(FrameDescription{});
  }
  void key(KeyId k, bool echo = false) {
    DeviceEvent e = DeviceEvent::key(k, true);
    e.as<DeviceEvent::Key>()->echo = echo;
    tree.input().inject(e);
    tree.input().inject(DeviceEvent::key(k, false));
    frame();
  }
  // One pass of the sequence at 100 %, in seconds.
  double pass_s() const { return preview->total() * 60.0 / WindmillPreview::BPM; }

  TempDir dev;
  EnvGuard dev_env{"ZELVORA_DEV_DIR", dev.path().string()};
  ManualClock clock{1'000'000};
  SceneTree tree;
  Node3D* dancer = nullptr;
  ConsoleHud* hud = nullptr;
  BeatConductor* conductor = nullptr;
  KeyWitness* witness = nullptr;
  std::unique_ptr<RenderBackend> renderer;
  WindmillPreview* preview = nullptr;
};

TEST(WindmillPreview, PhaseNamesFollowTheClipIdsEnding) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"windmill_beginner_hybrid_v2_entry", "entrada"},
      {"windmill_beginner_hybrid_v2_exit", "saída"},
      {"windmill_beginner_hybrid_v2_first", "1ª volta"},
      {"windmill_beginner_hybrid_v2", "volta"},
      {"windmill_beginner_tutorial_v3", "volta"},
      {"entry_windmill", "volta"},
  };
  for (const auto& [clip, phase] : rows) EXPECT_EQ(WindmillPreview::phase_name(clip), phase) << clip;
}

// Walking the sequence: each repeat of an entry in turn, a clip's end belonging to it, past the
// end the last clip at its end.
TEST(WindmillPreview, PositionsResolveInTheSequence) {
  const auto& seq = WindmillPreview::version("hybrid_v2")->sequence;  // 1 + 1 + 2 + 1 clips
  auto two = [](std::string_view) { return 2.0; };
  struct Row {
    double t;
    std::string clip;
    double time;
  };
  for (const Row& r : std::vector<Row>{{0.0, "windmill_beginner_hybrid_v2_entry", 0.0},
                                       {2.0, "windmill_beginner_hybrid_v2_entry", 2.0},
                                       {2.5, "windmill_beginner_hybrid_v2_first", 0.5},
                                       {5.0, "windmill_beginner_hybrid_v2", 1.0},
                                       {7.5, "windmill_beginner_hybrid_v2", 1.5},
                                       {9.0, "windmill_beginner_hybrid_v2_exit", 1.0},
                                       {11.0, "windmill_beginner_hybrid_v2_exit", 2.0}}) {
    const auto at = WindmillPreview::resolve(seq, r.t, two);
    EXPECT_EQ(at.clip, r.clip) << r.t;
    EXPECT_DOUBLE_EQ(at.time, r.time) << r.t;
  }
}

TEST(WindmillPreview, WithoutCaptureFilesItIsInert) {
  PreviewRig rig({"--preview-windmill"}, false);
  rig.frame();
  EXPECT_TRUE(rig.preview->inert());
  EXPECT_EQ(rig.preview->panel(), nullptr);
  rig.key(KeyId::F7);
  EXPECT_EQ(rig.witness->seen, std::vector<KeyId>{KeyId::F7});  // not taken
  EXPECT_FALSE(rig.preview->active());
  EXPECT_FALSE(rig.tree.is_paused());
}

// Only "hybrid_v2" is there: the list holds it alone, and asking for another version still opens
// the overlay, on that one.
TEST(WindmillPreview, OnlyThePresentVersionsAreOffered) {
  PreviewRig rig({"--windmill=tutorial_v1", "--avatar=captura"});
  ASSERT_EQ(rig.preview->available().size(), 1u);
  EXPECT_EQ(rig.preview->available().front()->id, "hybrid_v2");
  ASSERT_NE(rig.preview->version_list(), nullptr);
  EXPECT_EQ(rig.preview->version_list()->item_count(), 1);
  EXPECT_FALSE(rig.preview->active());  // at the end of the frame
  rig.frame();
  EXPECT_TRUE(rig.preview->active());
  EXPECT_EQ(rig.preview->current(), "hybrid_v2");
  EXPECT_TRUE(rig.tree.is_paused());
  EXPECT_GT(rig.preview->total(), 0.0);
}

// F7 opens (pausing the clock and the game, hiding the dancer and the HUD) and closes again;
// while the desktop pause holds the game, it does nothing. Echoes are not presses.
TEST(WindmillPreview, F7OpensAndClosesButNotOverAPause) {
  PreviewRig rig;
  rig.frame();
  rig.tree.set_paused(true);  // the desktop pause
  rig.key(KeyId::F7);
  EXPECT_FALSE(rig.preview->active());
  EXPECT_FALSE(rig.conductor->paused());
  rig.tree.set_paused(false);

  rig.key(KeyId::F7);
  ASSERT_TRUE(rig.preview->active());
  EXPECT_TRUE(rig.tree.is_paused());
  EXPECT_TRUE(rig.conductor->paused());
  EXPECT_FALSE(rig.dancer->visible);
  EXPECT_EQ(rig.preview->toggle_button()->text(), "Voltar ao treino  [F7]");
  EXPECT_TRUE(rig.preview->speed_button()->visible());
  EXPECT_TRUE(rig.preview->model_of("hybrid_v2")->visible);
  EXPECT_TRUE(rig.witness->seen.empty());  // taken

  rig.key(KeyId::F7, /*echo=*/true);
  EXPECT_TRUE(rig.preview->active());

  rig.key(KeyId::F7);
  EXPECT_FALSE(rig.preview->active());
  EXPECT_FALSE(rig.tree.is_paused());
  EXPECT_FALSE(rig.conductor->paused());
  EXPECT_TRUE(rig.dancer->visible);
  EXPECT_FALSE(rig.preview->model_of("hybrid_v2")->visible);  // loaded still, for the next time
  EXPECT_EQ(rig.preview->toggle_button()->text(), "Windmill nível 1 com o Tavico  [F7]");
  EXPECT_FALSE(rig.preview->speed_button()->visible());
  EXPECT_TRUE(rig.witness->seen.empty());
}

// At 50 % a pass takes twice as long; S steps the speed only while open.
TEST(WindmillPreview, SpeedsStretchTheSequence) {
  PreviewRig rig;
  rig.frame();
  rig.key(KeyId::S);
  EXPECT_EQ(rig.preview->speed_index(), 0);  // closed: S is the training's
  EXPECT_EQ(rig.witness->seen, std::vector<KeyId>{KeyId::S});

  rig.key(KeyId::F7);
  rig.key(KeyId::S);
  EXPECT_EQ(rig.preview->speed_index(), 1);
  EXPECT_EQ(rig.preview->speed_button()->text(), "Velocidade 50%");
  EXPECT_EQ(rig.witness->seen.size(), 1u);

  const double total = rig.preview->total();
  rig.preview->repeat();
  rig.preview->update(rig.pass_s());
  EXPECT_NEAR(rig.preview->position(), total / 2.0, 1e-9);
  rig.preview->update(rig.pass_s());
  EXPECT_NEAR(std::fmod(rig.preview->position() + total / 2.0, total), total / 2.0, 1e-9);  // one whole pass

  rig.key(KeyId::S);
  rig.key(KeyId::S);
  EXPECT_EQ(rig.preview->speed_index(), 0);
  EXPECT_EQ(rig.preview->speed_button()->text(), "Velocidade 100%");
}

// "Repetir" goes back to the start at the speed chosen; the status line names the phase and the
// time in the clip as the position walks through the sequence.
TEST(WindmillPreview, RepeatAndTheStatusLine) {
  PreviewRig rig;
  rig.frame();
  rig.key(KeyId::F7);
  rig.key(KeyId::S);  // 50 %
  rig.preview->repeat();
  const double total = rig.preview->total();
  const double clip = total / 5.0;  // five clips of one length
  rig.preview->update(0.5 * clip * 60.0 / WindmillPreview::BPM / 0.5);
  EXPECT_EQ(rig.preview->status(), WindmillPreview::status_text("windmill_beginner_hybrid_v2_entry", 0.5 * clip));
  EXPECT_EQ(rig.preview->status_label()->text(), rig.preview->status());
  rig.preview->update(clip * 60.0 / WindmillPreview::BPM / 0.5);
  EXPECT_EQ(rig.preview->status(), WindmillPreview::status_text("windmill_beginner_hybrid_v2_first", 0.5 * clip));
  EXPECT_NE(rig.preview->status().find("1ª volta"), std::string::npos);
  ClipPlayer* player = rig.preview->player_of("hybrid_v2");
  EXPECT_EQ(player->assigned_animation(), "windmill_beginner_hybrid_v2_first");
  EXPECT_NEAR(player->current_position(), 0.5 * clip, 1e-6);

  rig.preview->repeat_button()->pressed.emit();
  EXPECT_EQ(rig.preview->position(), 0.0);
  EXPECT_EQ(rig.preview->speed_index(), 1);
  rig.frame();
  EXPECT_NEAR(rig.preview->position(), FRAME_S * WindmillPreview::BPM / 60.0 * 0.5, 1e-9);
}

// A frame capture beyond the sequence's length wraps to its start, holds that pose while four
// frames are drawn, saves it and quits.
TEST(WindmillPreview, FrameCaptureWrapsSavesAndQuits) {
  TempDir out;
  const std::string png = (out / "windmill.png").string();
  // The beat is checked against the sequence below; 100 beats are several passes of it.
  PreviewRig rig({"--avatar=captura", "--windmill-capture=" + png, "--windmill-beat=100"});
  rig.frame();  // opens and starts the capture at the frame's end
  EXPECT_TRUE(rig.preview->active());
  const double total = rig.preview->total();
  ASSERT_GT(total, 0.0);
  ASSERT_LT(total, 100.0);
  for (int i = 0; i < 3; ++i) rig.frame();
  EXPECT_FALSE(files::exists(png));
  EXPECT_FALSE(rig.tree.quit_requested());
  EXPECT_NEAR(rig.preview->position(), std::fmod(100.0, total), 1e-9);
  rig.frame();
  rig.frame();
  EXPECT_TRUE(rig.tree.quit_requested());
  EXPECT_EQ(rig.tree.exit_code(), 0);
  const auto img = images::load(png);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, rig.renderer->settings().width);
  EXPECT_NEAR(rig.preview->position(), std::fmod(100.0, total), 1e-9);
}

// A still that cannot be written still ends the run, with a failing status and a warning.
TEST(WindmillPreview, AFrameCaptureThatCannotBeSavedQuitsWithAFailure) {
  TempDir out;
  const auto blocker = out.write("not_a_folder", "");
  const std::string png = (blocker / "windmill.png").string();
  PreviewRig rig({"--avatar=captura", "--windmill-capture=" + png});
  console::Capture said;
  for (int i = 0; i < 6 && !rig.tree.quit_requested(); ++i) rig.frame();
  EXPECT_TRUE(rig.tree.quit_requested());
  EXPECT_EQ(rig.tree.exit_code(), 1);
  EXPECT_FALSE(files::exists(png));
  EXPECT_TRUE(said.contains("[windmill] não foi possível salvar " + png));
}

// A capture file that cannot be read: the status says so and nothing plays.
TEST(WindmillPreview, AnUnreadableCaptureShowsTheLoadMessage) {
  PreviewRig rig({"--avatar=captura"}, false);
  rig.dev.write("mocap_privado/cmu/output/mocap_windmill_tutorial_v2.glb", "not a model");
  // The preview read the folder when it entered the tree: place a second one.
  rig.tree.root()->remove_child(rig.preview);
  HostInfo host;
  host.user_args = {"--avatar=captura", "--preview-windmill"};
  ScopedHostInfo scoped(host);
  rig.preview = place_windmill_preview(*rig.tree.root(), rig.renderer.get());
  rig.frame();
  EXPECT_TRUE(rig.preview->active());
  EXPECT_EQ(rig.preview->current(), "");
  EXPECT_EQ(rig.preview->status(), "Não foi possível carregar mocap_windmill_tutorial_v2.glb");
  rig.frame();
}

// The default avatar mode shows the capture's clips fitted on the mentor's model.
TEST(WindmillPreview, CapturesPlayOnTheMentor) {
  PreviewRig rig({"--preview-windmill"});
  rig.frame();
  ASSERT_EQ(rig.preview->current(), "hybrid_v2");
  ClipPlayer* player = rig.preview->player_of("hybrid_v2");
  ASSERT_TRUE(player);
  for (const auto& step : WindmillPreview::version("hybrid_v2")->sequence) EXPECT_TRUE(player->has_animation(step.clip));
  EXPECT_FALSE(player->has_animation("windmill"));
  EXPECT_NE(rig.preview->model_of("hybrid_v2")->name(), "mocap_windmill_hybrid_v2");
}

}  // namespace
}  // namespace zel::test
