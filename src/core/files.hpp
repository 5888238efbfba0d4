#pragma once
// File access. Nothing here throws; failures come back as empty optionals or Status errors.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.hpp"

namespace zel::files {

std::optional<std::string> read_text(const std::filesystem::path& path);
std::optional<std::vector<std::uint8_t>> read_bytes(const std::filesystem::path& path);
bool exists(const std::filesystem::path& path);
bool is_dir(const std::filesystem::path& path);
// Size in bytes, or -1 when the file cannot be inspected.
std::int64_t file_size(const std::filesystem::path& path);
// mkdir -p; ok when the folder already exists.
Status make_dirs(const std::filesystem::path& path);
// Writes a temporary file of this save's own beside the target, flushes it to disk, renames it
// over the target and flushes the folder, so the file is always one save's whole bytes and a
// save is told it succeeded only when its bytes stood. Of saves racing on one target, each is
// told the truth; the last rename wins. A temporary a killed save left behind is removed by the
// next save of that target. Creates the parent folder.
Status write_atomic(const std::filesystem::path& path, std::string_view data);
// Moves a file aside (rename); ok when the source does not exist.
Status move(const std::filesystem::path& from, const std::filesystem::path& to);
Status remove(const std::filesystem::path& path);
// Names of the entries of a folder, sorted; empty when it cannot be listed.
std::vector<std::string> list_dir(const std::filesystem::path& path);

}  // namespace zel::files
