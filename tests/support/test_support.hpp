#pragma once
// Helpers shared by the tests: a private temporary folder per test, removed afterwards, and a
// project root moved elsewhere for a while, and an environment variable set for a while.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/paths.hpp"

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

// Points the project root (where packaged paths resolve) at another folder while it lives.
class RootGuard {
 public:
  explicit RootGuard(const std::filesystem::path& root) : _old(paths::project_root()) { paths::set_project_root(root); }
  ~RootGuard() { paths::set_project_root(_old); }
  RootGuard(const RootGuard&) = delete;
  RootGuard& operator=(const RootGuard&) = delete;

 private:
  std::filesystem::path _old;
};

// Sets (or, with no value, unsets) an environment variable while it lives, then puts back what
// was there.
class EnvGuard {
 public:
  EnvGuard(const char* name, const std::optional<std::string>& value) : _name(name) {
    if (const char* old = std::getenv(name)) _old = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~EnvGuard() {
    if (_old)
      ::setenv(_name.c_str(), _old->c_str(), 1);
    else
      ::unsetenv(_name.c_str());
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string _name;
  std::optional<std::string> _old;
};

}  // namespace zel::test
