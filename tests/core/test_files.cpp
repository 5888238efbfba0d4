#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/files.hpp"
#include "core/paths.hpp"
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
  EXPECT_FALSE(files::exists(dir / "a/b/save.json.tmp"));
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
    EXPECT_FALSE(files::exists(dir / "blocked.tmp"));
    // A temporary name that cannot be created fails before touching the target.
    fs::create_directories(dir / "keep.json.tmp/x");
    EXPECT_FALSE(files::write_atomic(target, "new").ok);
    EXPECT_EQ(files::read_text(target).value_or(""), "old");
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
