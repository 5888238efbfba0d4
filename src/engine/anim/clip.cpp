/*
 * Edits and searches a clip's tracks and its metadata object. Adding or removing a track here
 * bumps the scene epoch, while metadata edits leave it alone.
 */
#include "engine/anim/clip.hpp"

#include "engine/scene/node.hpp"

namespace zel {

std::size_t Clip::add_track(TrackType type, std::string path) { return add_track(Track(type, std::move(path))); }

std::size_t Clip::add_track(Track track) {
  _tracks.push_back(std::move(track));
  bump_scene_epoch();
  return _tracks.size() - 1;
}

// An index past the end is ignored without a bump. Later tracks move down by one: after removing
// 1, the track at 3 is found at 2, so indices held elsewhere go stale.
void Clip::remove_track(std::size_t index) {
  if (index >= _tracks.size()) return;
  _tracks.erase(_tracks.begin() + static_cast<std::ptrdiff_t>(index));
  bump_scene_epoch();
}

int Clip::find_track(std::string_view path, TrackType type) const {
  // The test comes before the decrement, so the unsigned index runs from size - 1 to 0 and an
  // empty list skips the loop.
  for (std::size_t i = _tracks.size(); i-- > 0;) {
    if (_tracks[i].type() == type && _tracks[i].path() == path) return static_cast<int>(i);
  }
  return -1;
}

int Clip::find_bone_track(std::string_view bone, TrackType type) const {
  for (std::size_t i = _tracks.size(); i-- > 0;) {
    if (_tracks[i].type() == type && _tracks[i].targets_bone(bone)) return static_cast<int>(i);
  }
  return -1;
}

void Clip::set_meta(std::string_view key, Json value) { _meta[std::string(key)] = std::move(value); }

bool Clip::has_meta(std::string_view key) const { return json::find(_meta, key) != nullptr; }

Json Clip::get_meta(std::string_view key, const Json& def) const {
  const Json* v = json::find(_meta, key);
  return v ? *v : def;
}

void Clip::remove_meta(std::string_view key) { _meta.erase(std::string(key)); }

// Anything but an object becomes an empty object, which keeps _meta addressable by key.
void Clip::set_metadata(Json meta) { _meta = meta.is_object() ? std::move(meta) : Json::object(); }

bool Clip::operator==(const Clip& o) const {
  return name == o.name && length == o.length && step == o.step && loop_mode == o.loop_mode &&
         _tracks == o._tracks && _meta == o._meta;
}

}  // namespace zel
