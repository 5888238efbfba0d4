#pragma once
// An ordered set of clips by id, and its file.
//
// Clips are shared (std::shared_ptr): a player, a pose sampler and a library may hold the same
// clip. deep_copy() copies every clip, so a copy can be retargeted or re-timed without touching
// the source.
//
// The file (the packaged clip library, game/data/web/clips) is our own binary format:
//   "ZELCLIPS" (8 bytes), version (u32 LE, 1), header size (u32 LE), a JSON header
//   {"clips": [{"id", "name", "length", "step", "loop_mode": "none"|"linear", "metadata": {...},
//               "tracks": [{"type", "path", "interpolation": "nearest"|"linear",
//                           "loop_wrap", "keys": n}]}]}
//   then, for every track in header order, n key times (f64 LE) followed by n values of
//   4 (rotation x, y, z, w), 3 (position, scale) or 1 (blend shape) f32 LE numbers.
// Times and values read back bit for bit; metadata is any JSON (the builder's "library_origin").
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/status.hpp"
#include "engine/anim/clip.hpp"

namespace zel {

class ClipLibrary {
 public:
  bool has(std::string_view id) const { return _find(id) >= 0; }
  std::shared_ptr<Clip> get(std::string_view id) const;
  // Adds a clip under an id, or replaces the clip of that id in its place. Empty ids and null
  // clips are refused.
  bool add(std::string id, std::shared_ptr<Clip> clip);
  bool remove(std::string_view id);
  std::vector<std::string> ids() const;
  std::size_t size() const { return _clips.size(); }
  bool empty() const { return _clips.empty(); }
  const std::vector<std::pair<std::string, std::shared_ptr<Clip>>>& entries() const { return _clips; }

  std::shared_ptr<ClipLibrary> deep_copy() const;

  std::vector<std::uint8_t> to_bytes() const;
  // Null with a reason in *error when the bytes are not a whole, valid library file.
  static std::shared_ptr<ClipLibrary> from_bytes(std::span<const std::uint8_t> bytes, std::string* error = nullptr);
  Status save(const std::filesystem::path& path) const;
  // Null, with one warning line, when the file is missing or invalid.
  static std::shared_ptr<ClipLibrary> load(const std::filesystem::path& path);

 private:
  int _find(std::string_view id) const;
  std::vector<std::pair<std::string, std::shared_ptr<Clip>>> _clips;
};

}  // namespace zel
