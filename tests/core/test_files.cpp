#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/rng.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

namespace fs = std::filesystem;

TEST(Files, AtomicWriteReplacesAndCreatesFolders) {
  test::TempDir dir;
  auto target = dir / "a/b/save.json";
  ASSERT_TRUE(files::write_atomic(target, "one").ok);
  ASSERT_TRUE(files::write_atomic(target, "two").ok);
  EXPECT_EQ(files::read_text(target).value_or(""), "two");
  EXPECT_EQ(files::file_size(target), 3);
  EXPECT_EQ(files::list_dir(dir / "a/b"), std::vector<std::string>{"save.json"});  // no temporary left
}

TEST(Files, FailedAtomicWriteLeavesTheOldFileWhole) {
  if (::geteuid() == 0) {
    // Root ignores folder permissions; a target that is a folder makes the rename fail instead.
    test::TempDir dir;
    auto target = dir.write("keep.json", "old");
    fs::create_directories(dir / "blocked");
    dir.write("blocked/inner", "x");
    Status st = files::write_atomic(dir / "blocked", "new");
    EXPECT_FALSE(st.ok);
    EXPECT_FALSE(st.error.empty());
    EXPECT_EQ(files::read_text(target).value_or(""), "old");
    EXPECT_EQ(files::list_dir(dir.path()), (std::vector<std::string>{"blocked", "keep.json"}));
    // A temporary name that cannot be created (too long for the folder) fails before touching
    // the target.
    const std::string long_name(250, 'k');
    auto long_target = dir.write(long_name, "old");
    EXPECT_FALSE(files::write_atomic(long_target, "new").ok);
    EXPECT_EQ(files::read_text(long_target).value_or(""), "old");
    return;
  }
  test::TempDir dir;
  auto target = dir.write("ro/keep.json", "old");
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  Status st = files::write_atomic(target, "new");
  fs::permissions(dir / "ro", fs::perms::owner_all);
  EXPECT_FALSE(st.ok);
  EXPECT_EQ(files::read_text(target).value_or(""), "old");
}

// The bytes of save `id` (writer and count): its name first and last, a body of a byte drawn
// from the name between, so a reader can tell whose whole bytes a file holds, or that it holds
// no one's.
std::string save_bytes(const std::string& id, std::size_t size) {
  std::string out(size, static_cast<char>('a' + hash64(id) % 26));
  out.replace(0, id.size() + 1, id + "\n");
  out.replace(size - id.size() - 1, id.size() + 1, "\n" + id);
  return out;
}

// The id of the save whose whole bytes `text` is, or "" when it is no save's whole bytes.
std::string whose(const std::string& text, std::size_t size) {
  const auto eol = text.find('\n');
  if (eol == std::string::npos) return "";
  const std::string id = text.substr(0, eol);
  return text == save_bytes(id, size) ? id : "";
}

// Two writers save different bytes to one file at the same time, while a reader watches it: the
// file is always one save's whole bytes, and a save told it succeeded had its bytes in the file
// right after, or was replaced by a save also told it succeeded.
TEST(Files, RacingSavesAreEachToldTheTruth) {
  test::TempDir dir = test::TempDir::in_memory();
  const auto target = dir / "race.json";
  constexpr int ROUNDS = 200;
  constexpr std::size_t SIZE = 256 * 1024;
  std::map<std::string, bool> told_ok;          // save id -> told it succeeded
  std::vector<std::pair<std::string, std::string>> seen_after;  // save told ok -> whose bytes were there
  std::mutex lock;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      auto text = files::read_text(target);
      if (text && whose(*text, SIZE).empty()) ++torn;
    }
  });
  auto writer = [&](char name) {
    for (int i = 0; i < ROUNDS; ++i) {
      const std::string id = std::string(1, name) + std::to_string(i);
      const bool ok = files::write_atomic(target, save_bytes(id, SIZE)).ok;
      const std::string there = whose(files::read_text(target).value_or(""), SIZE);
      std::lock_guard<std::mutex> hold(lock);
      told_ok[id] = ok;
      if (ok) seen_after.emplace_back(id, there);
    }
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();
  done = true;
  reader.join();

  EXPECT_EQ(torn, 0);
  ASSERT_EQ(told_ok.size(), 2u * ROUNDS);
  int ok_saves = 0;
  for (const auto& [id, ok] : told_ok) ok_saves += ok;
  EXPECT_EQ(ok_saves, 2 * ROUNDS) << "nothing stops either save";
  for (const auto& [id, there] : seen_after) {
    ASSERT_FALSE(there.empty()) << id;
    EXPECT_TRUE(there == id || told_ok[there]) << id << " was told ok, but the file held " << there;
  }
  const std::string last = whose(files::read_text(target).value_or(""), SIZE);
  EXPECT_TRUE(told_ok[last]) << last;
  EXPECT_EQ(files::list_dir(dir.path()), std::vector<std::string>{"race.json"});
}

// A save killed at any moment leaves the file as one save's whole bytes, and the temporary it
// left behind is gone after the next save.
TEST(Files, KilledSavesLeaveTheFileWholeAndTheirTemporariesAreCleaned) {
  test::TempDir dir = test::TempDir::in_memory();
  const auto target = dir / "save.json";
  constexpr std::size_t SIZE = 512 * 1024;
  ASSERT_TRUE(files::write_atomic(target, save_bytes("start", SIZE)).ok);
  Rng rng(5);
  for (int round = 0; round < 100; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) files::write_atomic(target, save_bytes("child" + std::to_string(i), SIZE));
    }
    ::usleep(static_cast<useconds_t>(rng.next_u64() % 3000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_FALSE(whose(files::read_text(target).value_or(""), SIZE).empty()) << "round " << round;
    ASSERT_TRUE(files::write_atomic(target, save_bytes("parent" + std::to_string(round), SIZE)).ok);
    ASSERT_EQ(files::list_dir(dir.path()), std::vector<std::string>{"save.json"}) << "round " << round;
  }
  // Only this save's own temporaries are taken for leftovers.
  dir.write("save.json.notes.tmp", "mine");
  dir.write("save.json.12-3.tmp", "left over");
  ASSERT_TRUE(files::write_atomic(target, "x").ok);
  EXPECT_EQ(files::list_dir(dir.path()), (std::vector<std::string>{"save.json", "save.json.notes.tmp"}));
}

TEST(Files, MissingFilesAreEmptyValues) {
  EXPECT_FALSE(files::read_text("/nonexistent/x").has_value());
  EXPECT_EQ(files::file_size("/nonexistent/x"), -1);
  test::TempDir dir;
  EXPECT_FALSE(files::read_text(dir.path()).has_value());  // a folder is not a file
  EXPECT_TRUE(files::make_dirs(dir / "x/y/z").ok);
  EXPECT_TRUE(files::make_dirs(dir / "x/y/z").ok);
  EXPECT_TRUE(files::is_dir(dir / "x/y/z"));
  // Folders that cannot be made are errors, never exceptions: a name longer than the system
  // allows, and a path through a symbolic link loop.
  fs::create_directory_symlink(dir / "loop", dir / "loop");
  const fs::path bad[] = {dir / std::string(300, 'n') / "x", dir / "loop/x"};
  for (const auto& p : bad) {
    Status st = files::make_dirs(p);
    EXPECT_FALSE(st.ok) << p;
    EXPECT_FALSE(st.error.empty());
    EXPECT_FALSE(files::write_atomic(p / "save.json", "x").ok) << p;
  }
}

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(_outer / "project/game/data");
    fs::create_directories(_outer / "bindings");
    std::ofstream(_outer / "project/game/data/a.json") << "{}";
    std::ofstream(_outer / "bindings/chapter.json") << "{}";
    std::ofstream(_outer / "secret.txt") << "x";
    fs::create_directory_symlink(_outer, _outer / "project/game/escape");
    paths::set_project_root(_outer / "project");
  }
  void TearDown() override { paths::set_project_root(fs::path(std::getenv("ZELVORA_ROOT") ? std::getenv("ZELVORA_ROOT") : ".")); }
  test::TempDir _dir;
  fs::path _outer = _dir.path();
};

TEST_F(PathsTest, PackagedPathsStayInsideTheRoot) {
  auto ok = paths::packaged("game/data/a.json");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(files::exists(*ok));
  EXPECT_TRUE(paths::packaged("game/data/../data/a.json"));
  const char* escapes[] = {"../secret.txt", "game/../../secret.txt", "/etc/passwd", "game/escape/secret.txt", ""};
  for (const char* p : escapes) EXPECT_FALSE(paths::packaged(p).has_value()) << p;
}

TEST_F(PathsTest, DeveloperFilesAreOptionalAndBesideTheProject) {
  auto found = paths::developer_file("../bindings/chapter.json");
  ASSERT_TRUE(found);
  EXPECT_TRUE(files::exists(*found));
  EXPECT_FALSE(paths::developer_file("../bindings/absent.json"));  // absence is no error
  EXPECT_FALSE(paths::developer_file("../../etc/passwd"));
  EXPECT_FALSE(paths::developer_file("game/data/a.json"));
  EXPECT_FALSE(paths::developer_file("../bindings/../../secret.txt"));
}

TEST_F(PathsTest, DeveloperFilesComeFromTheDeveloperFolderWhenOneIsSet) {
  test::TempDir dev;
  fs::create_directories(dev.path() / "bindings");
  std::ofstream(dev.path() / "bindings/other.json") << "{}";
  {
    test::EnvGuard env("ZELVORA_DEV_DIR", dev.path().string());
    EXPECT_EQ(paths::developer_dir(), fs::weakly_canonical(dev.path()));
    EXPECT_EQ(paths::developer_file("../bindings/other.json"), fs::weakly_canonical(dev.path()) / "bindings/other.json");
    // The folder beside the project is not looked at any more.
    EXPECT_FALSE(paths::developer_file("../bindings/chapter.json"));
    EXPECT_EQ(paths::developer_path("../bindings/absent.json"), fs::weakly_canonical(dev.path()) / "bindings/absent.json");
    EXPECT_FALSE(paths::developer_path("../../etc/passwd"));
  }
  test::EnvGuard unset("ZELVORA_DEV_DIR", std::nullopt);
  EXPECT_TRUE(paths::developer_file("../bindings/chapter.json"));
  EXPECT_EQ(paths::developer_dir(), fs::weakly_canonical(_outer));
}

TEST(Paths, UserFolderFollowsTheEnvironment) {
  test::TempDir dir;
  const char* old = std::getenv("ZELVORA_USER_DIR");
  std::string saved = old ? old : "";
  ::setenv("ZELVORA_USER_DIR", dir.path().c_str(), 1);
  EXPECT_EQ(paths::user_dir(), dir.path());
  EXPECT_EQ(paths::user_file("replays/r.json").value(), dir.path() / "replays/r.json");
  EXPECT_FALSE(paths::user_file("../x").has_value());
  ::unsetenv("ZELVORA_USER_DIR");
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string saved_xdg = xdg ? xdg : "";
  ::setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
  EXPECT_EQ(paths::user_dir(), fs::path("/tmp/xdg/zelvora"));
  if (xdg) ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
  if (old) ::setenv("ZELVORA_USER_DIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace zel
