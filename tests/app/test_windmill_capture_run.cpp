// The windmill preview's frame capture through the `zelvora` executable: a capture file written
// by the test in a folder standing for the developer folder, an offscreen run on the software
// rasteriser asked for one still, and what it leaves behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/window.hpp"
#include "app/image_checks.hpp"
#include "engine/render/image.hpp"
#include "session/windmill_capture_fixture.hpp"
#include "session/windmill_preview.hpp"
#include "support/test_support.hpp"

extern char** environ;

namespace zel::test {
namespace {

namespace fs = std::filesystem;

// Far above the few seconds a run takes, even under the sanitizers: past it the run did not end
// by itself.
constexpr auto RUN_LIMIT = std::chrono::seconds(120);

struct ExeRun {
  bool ended = false;  // by itself, before RUN_LIMIT
  int status = -1;     // the exit status when it ended normally
  std::string output;  // stdout and stderr
};

// Runs the executable with `args` in the current environment, its output in `log`.
ExeRun run_executable(const std::vector<std::string>& args, const fs::path& log) {
  ExeRun run;
  std::vector<std::string> words{ZELVORA_EXECUTABLE};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    run.output = "posix_spawn: " + std::to_string(spawned);
    return run;
  }
  const auto limit = std::chrono::steady_clock::now() + RUN_LIMIT;
  int wstatus = 0;
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.ended = WIFEXITED(wstatus);
  if (run.ended) run.status = WEXITSTATUS(wstatus);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  run.output = text.str();
  return run;
}

class WindmillCaptureRun : public ::testing::Test {
 protected:
  void SetUp() override { write_windmill_capture(dev.path(), *WindmillPreview::version("hybrid_v2")); }

  TempDir dev;
  TempDir user;
  EnvGuard dev_env{"ZELVORA_DEV_DIR", dev.path().string()};
  EnvGuard user_env{"ZELVORA_USER_DIR", user.path().string()};
  EnvGuard video{"SDL_VIDEODRIVER", std::string("offscreen")};
  EnvGuard audio{"SDL_AUDIODRIVER", std::string("dummy")};
  // The software GL driver is unloaded at exit with blocks the leak checker cannot attribute
  // (as for the plain offscreen run); the executable's own leaks are checked by the null run.
  EnvGuard asan{"ASAN_OPTIONS", std::string("detect_leaks=0:abort_on_error=1")};
};

// The still of the mentor at a beat inside the sequence: a real image of the window's size,
// saved before the run quit by itself, well inside the frames an offscreen run is given.
TEST_F(WindmillCaptureRun, AnOffscreenRunSavesTheStillAndQuits) {
  const fs::path png = user.path() / "windmill.png";
  const ExeRun run = run_executable({"--windmill-capture=" + png.string(), "--windmill-beat=6"}, user.path() / "out.txt");
  ASSERT_TRUE(run.ended) << run.output;
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[windmill] quadro salvo em " + png.string()), std::string::npos) << run.output;
  std::smatch frames;
  ASSERT_TRUE(std::regex_search(run.output, frames, std::regex(R"(\[zelvora\] treino: (\d+) quadros, .*fora da tela)")))
      << run.output;
  EXPECT_LT(std::stoi(frames[1]), 30) << "the capture did not end the run";
  const std::optional<Image> still = images::load(png.string());
  ASSERT_TRUE(still) << run.output;
  const WindowConfig window;
  EXPECT_EQ(still->width, window.width);
  EXPECT_EQ(still->height, window.height);
  // The stage, the crowd, the mentor and the panel, not one flat colour.
  EXPECT_GT(grid_colours(*still), 50u);
}

}  // namespace
}  // namespace zel::test
