#pragma once
// Everything make_audio writes, one asset at a time: the four tracks (named by their beat
// maps' "audio"), the three game sounds, and the two chapter beat maps with their "rhythm"
// block rewritten (every other key kept, in its order). Paths are packaged paths relative to
// the project root; the beat maps are read from `root`.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zel::make_audio {

constexpr float TRACK_QUALITY = 0.3f;  // Vorbis quality of the tracks (about 110 kbit/s)

// The ids of the beat maps whose tracks are generated.
const std::vector<std::string>& track_ids();
// Every asset path, in the order they are written.
std::vector<std::string> asset_paths(const std::filesystem::path& root, std::string* error = nullptr);
// The bytes of one asset; empty with *error set when it cannot be made.
std::optional<std::vector<std::uint8_t>> make_asset(const std::filesystem::path& root, const std::string& path,
                                                    std::string* error);

}  // namespace zel::make_audio
