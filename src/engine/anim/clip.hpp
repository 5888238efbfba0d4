#pragma once
// A clip: tracks over a length of clip time, with a loop mode and free metadata.
//
// Clip time has no fixed unit: imported clips run in seconds, the dancer's clips in beats (its
// player runs at bpm / 60 units per second). A clip is a plain value: copying it copies every
// track, key and metadata value (deep_copy gives a shared copy).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "engine/anim/track.hpp"

namespace zel {

enum class LoopMode { none, linear };

class Clip {
 public:
  Clip() = default;
  explicit Clip(std::string name_, double length_ = 1.0) : name(std::move(name_)), length(length_) {}

  std::string name;
  double length = 1.0;
  // Key spacing the clip was made with (informative; sampling does not depend on it).
  double step = 1.0 / 30.0;
  LoopMode loop_mode = LoopMode::none;
  bool loops() const { return loop_mode != LoopMode::none; }

  std::size_t track_count() const { return _tracks.size(); }
  Track& track(std::size_t index) { return _tracks[index]; }
  const Track& track(std::size_t index) const { return _tracks[index]; }
  const std::vector<Track>& tracks() const { return _tracks; }
  // Appends an empty track and returns its index.
  std::size_t add_track(TrackType type, std::string path);
  std::size_t add_track(Track track);
  void remove_track(std::size_t index);

  // Index of the last track of that type with exactly that path, or -1.
  int find_track(std::string_view path, TrackType type) const;
  // Index of the last track of that type whose path ends with ":" and the bone name, or -1.
  int find_bone_track(std::string_view bone, TrackType type) const;

  // Values of a track at a time of this clip (its length and loop mode applied).
  glm::quat rotation_at(std::size_t track, double time) const { return _tracks[track].rotation_at(time, length, loops()); }
  glm::vec3 vec3_at(std::size_t track, double time) const { return _tracks[track].vec3_at(time, length, loops()); }
  float float_at(std::size_t track, double time) const { return _tracks[track].float_at(time, length, loops()); }

  // Metadata: free JSON values by key (for instance "library_origin").
  void set_meta(std::string_view key, Json value);
  bool has_meta(std::string_view key) const;
  Json get_meta(std::string_view key, const Json& def = Json()) const;
  void remove_meta(std::string_view key);
  const Json& metadata() const { return _meta; }
  void set_metadata(Json meta);

  std::shared_ptr<Clip> deep_copy() const { return std::make_shared<Clip>(*this); }

  bool operator==(const Clip& o) const;

 private:
  std::vector<Track> _tracks;
  Json _meta = Json::object();
};

}  // namespace zel
