/*
 * Turns relative names into file paths under three bases: the project root, the folder beside it
 * and a per-user folder. Each base is worked out anew on each call from an override, an
 * environment variable or a default, so a change takes effect at once. Names pass a textual check
 * first; packaged() then also resolves links on disk and compares the result with the root.
 */
#include "core/paths.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

#ifndef ZEL_DEFAULT_ROOT
#define ZEL_DEFAULT_ROOT "."
#endif

namespace fs = std::filesystem;

namespace zel::paths {

namespace {

std::optional<fs::path>& root_override() {
  static std::optional<fs::path> value;
  return value;
}

// A relative path whose parts never climb ("..") and never start at a root.
bool is_contained(const fs::path& rel) {
  // A rooted path is refused because joining it to a base would replace the base.
  if (rel.empty() || rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return false;
  int depth = 0;
  for (const auto& part : rel) {
    std::string p = part.string();
    if (p == "..") {
      // The running depth must not drop below zero: "a/../b" goes 1, 0, 1 and passes, while
      // "a/../../b" reaches -1 and is refused although a later part goes down again.
      if (--depth < 0) return false;
    } else if (p != "." && !p.empty()) {
      ++depth;
    }
  }
  return true;
}

bool has_prefix(const fs::path& base, const fs::path& p) {
  auto b = base.begin();
  auto q = p.begin();
  for (; b != base.end(); ++b, ++q) {
    if (b->empty()) continue;
    // Whole components are compared, so "/srv/game2" does not count as lying under "/srv/game", as
    // it would with a plain text prefix.
    if (q == p.end() || *b != *q) return false;
  }
  return true;
}

}  // namespace

fs::path project_root() {
  if (root_override()) return *root_override();
  if (const char* env = std::getenv("ZELVORA_ROOT"); env && *env) return fs::path(env);
  return fs::path(ZEL_DEFAULT_ROOT);
}

void set_project_root(const fs::path& root) { root_override() = root; }

std::optional<fs::path> packaged(std::string_view relative) {
  fs::path rel(relative);
  if (!is_contained(rel)) return std::nullopt;
  std::error_code ec;
  fs::path root = fs::weakly_canonical(project_root(), ec);
  if (ec) return std::nullopt;
  fs::path full = fs::weakly_canonical(root / rel, ec);
  if (ec) return std::nullopt;
  // A symbolic link inside the tree must not lead out of it either.
  if (!has_prefix(root, full)) return std::nullopt;
  return full;
}

fs::path developer_dir() {
  std::error_code ec;
  if (const char* env = std::getenv("ZELVORA_DEV_DIR"); env && *env) {
    fs::path dir = fs::weakly_canonical(fs::absolute(fs::path(env), ec), ec);
    return ec ? fs::path(env) : dir;
  }
  // Made absolute before parent_path() is taken, because a root of "." has an empty parent.
  fs::path root = fs::weakly_canonical(fs::absolute(project_root(), ec), ec);
  return (ec ? project_root() : root).parent_path();
}

std::optional<fs::path> developer_path(std::string_view relative) {
  if (relative.substr(0, 3) != "../") return std::nullopt;
  fs::path rest(relative.substr(3));
  if (!is_contained(rest)) return std::nullopt;
  return (developer_dir() / rest).lexically_normal();
}

std::optional<fs::path> developer_file(std::string_view relative) {
  auto full = developer_path(relative);
  std::error_code ec;
  if (!full || !fs::is_regular_file(*full, ec)) return std::nullopt;
  return full;
}

fs::path user_dir() {
  if (const char* env = std::getenv("ZELVORA_USER_DIR"); env && *env) return fs::path(env);
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "zelvora";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/share/zelvora";
  return fs::path("zelvora_user");
}

std::optional<fs::path> user_file(std::string_view relative) {
  fs::path rel(relative);
  if (!is_contained(rel)) return std::nullopt;
  // is_contained() lets "a/../b" through; here a ".." is refused wherever it stands.
  for (const auto& part : rel) {
    if (part == "..") return std::nullopt;
  }
  return user_dir() / rel;
}

}  // namespace zel::paths
