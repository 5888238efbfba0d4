#pragma once
// The training scene as the game builds it (game/scenes/main), entered into the tree of a
// headless frame loop (null window and audio, fixed 60 fps), the dancer on the shipped technical
// model and the recording stage, with the run's options, the neighbours' stand-ins, a temporary per-user folder
// and, when asked, a scripted host page; console lines are kept.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "dancer/neighbour_services.hpp"
#include "dancer/shipped_body.hpp"
#include "engine/platform/host_info.hpp"
#include "engine/platform/input_router.hpp"
#include "engine/scene/tree.hpp"
#include "session/training_scene.hpp"
#include "session/training_session.hpp"
#include "support/fake_host_page.hpp"
#include "support/headless_loop.hpp"
#include "support/test_support.hpp"

namespace zel::test {

struct StartupConfig {
  std::vector<std::string> args;
  bool web = false;
  bool display = false;
  std::function<void(StandInNeighbours&)> neighbours;
  // A host page object, scripted before the scene enters.
  std::function<void(FakeHostPage&)> page;
  // Android preferences written before the scene enters ("--android-preview" turns them on).
  std::vector<std::pair<std::string, std::string>> android;
  // Other files of the per-user folder (name, text).
  std::vector<std::pair<std::string, std::string>> user_files;
};

struct StartupRun {
  using Config = StartupConfig;

  StartupRun() : StartupRun(Config{}) {}
  explicit StartupRun(Config config) {
    host.emplace(HostInfo{config.web, config.display, config.args});
    if (config.neighbours) config.neighbours(neighbours);
    if (config.page) {
      page.emplace();
      config.page(*page);
      tree.set_page(&page->page());
    }
    if (!config.android.empty()) {
      std::string text = "[settings]\n";
      for (const auto& [key, value] : config.android) text += key + "=\"" + value + "\"\n";
      user.write("android.cfg", text);
    }
    for (const auto& [name, text] : config.user_files) user.write(name, text);
    session = tree.root()->add_child(TrainingScene::create(shipped_body(), std::make_unique<RecordingArena>()));
  }

  // One 60 fps frame of the game's loop.
  void frame() { loop->step(); }

  TempDir user = TempDir::in_memory();
  EnvGuard user_env{"ZELVORA_USER_DIR", user.path().string()};
  StandInNeighbours neighbours;
  ScopedNeighbours installed{neighbours};
  std::optional<ScopedHostInfo> host;
  console::Capture said;
  std::optional<FakeHostPage> page;
  std::unique_ptr<FrameLoop> loop = headless_loop(60);
  SceneTree& tree = loop->tree();
  TrainingSession* session = nullptr;
};

}  // namespace zel::test
