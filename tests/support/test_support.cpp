/*
 * Gives a TempDir its own new folder and deletes it with everything in it at destruction. The
 * process id separates test processes running side by side, and the counter separates folders
 * within one process.
 */
#include "support/test_support.hpp"

#include <atomic>
#include <fstream>
#include <system_error>

#include <gtest/gtest.h>
#include <unistd.h>

namespace zel::test {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir TempDir::in_memory() {
  std::error_code ec;
  const std::filesystem::path shm = "/dev/shm";
  if (std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0) return TempDir(shm);
  return TempDir();
}

TempDir::TempDir(const std::filesystem::path& base) {
  static std::atomic<int> counter{0};
  std::string name = "zelvora_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    name += std::string("_") + info->name();
  }
  // Parameterised test names contain '/', which would nest folders and leave the outer one behind
  // after removal.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  _path = base / name;
  std::error_code ec;
  std::filesystem::remove_all(_path, ec);
  std::filesystem::create_directories(_path);
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken its own rights away from the folder, which would stop the removal.
  std::filesystem::permissions(_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(_path, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& text) const {
  auto p = _path / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

}  // namespace zel::test
