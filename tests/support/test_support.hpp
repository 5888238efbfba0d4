#pragma once
// Helpers shared by the tests: a private temporary folder per test, removed afterwards.
#include <filesystem>
#include <string>

namespace zel::test {

class TempDir {
 public:
  TempDir();
  // A folder in memory where the system has one (/dev/shm), so that tests saving many times
  // with every flush to disk do not wait on the disk; the usual temporary folder elsewhere.
  static TempDir in_memory();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return _path; }
  std::filesystem::path operator/(const std::string& name) const { return _path / name; }
  // Writes a file below the folder and returns its path.
  std::filesystem::path write(const std::string& name, const std::string& text) const;

 private:
  explicit TempDir(const std::filesystem::path& base);
  std::filesystem::path _path;
};

}  // namespace zel::test
