/*
 * Stores keys as two parallel arrays, times and four-component values, and samples them at a given
 * time. Insertion keeps the times sorted and unique, which the binary searches in _locate depend
 * on. The sampling methods each handle an empty track, ask _locate for two key indices and a
 * weight, and blend in the way their value kind needs. Changing the target path bumps the scene
 * epoch, while key edits do not.
 */
#include "engine/anim/track.hpp"

#include <algorithm>

#include "engine/scene/node.hpp"

namespace zel {

std::string_view track_type_name(TrackType type) {
  switch (type) {
    case TrackType::rotation: return "rotation";
    case TrackType::position: return "position";
    case TrackType::scale: return "scale";
    case TrackType::blend_shape: return "blend_shape";
  }
  return "rotation";
}

// Leaves out untouched when the name matches no type.
bool track_type_from_name(std::string_view name, TrackType& out) {
  for (TrackType t : {TrackType::rotation, TrackType::position, TrackType::scale, TrackType::blend_shape}) {
    if (track_type_name(t) == name) {
      out = t;
      return true;
    }
  }
  return false;
}

int track_components(TrackType type) {
  switch (type) {
    case TrackType::rotation: return 4;
    case TrackType::position:
    case TrackType::scale: return 3;
    case TrackType::blend_shape: return 1;
  }
  return 4;
}

void Track::set_path(std::string path) {
  // An unchanged path returns early, so it does not invalidate what depends on the scene epoch.
  if (path == _path) return;
  _path = std::move(path);
  bump_scene_epoch();
}

// The view points into _path and is invalidated by set_path. Without a colon, find gives npos and
// the whole path is returned.
std::string_view Track::node_path() const {
  std::string_view p = _path;
  return p.substr(0, p.find(':'));
}

std::string_view Track::sub_name() const {
  std::string_view p = _path;
  std::size_t colon = p.find(':');
  return colon == std::string_view::npos ? std::string_view() : p.substr(colon + 1);
}

bool Track::targets_bone(std::string_view bone) const {
  std::string_view p = _path;
  // The strict size test makes room for the colon and keeps the last index in range. For
  // "Armature/Skeleton:hips", "hips" matches, but "ips" fails because an "h" precedes it.
  return p.size() > bone.size() && p.substr(p.size() - bone.size()) == bone && p[p.size() - bone.size() - 1] == ':';
}

std::size_t Track::_insert(double time, const glm::vec4& raw) {
  auto it = std::lower_bound(_times.begin(), _times.end(), time);
  auto i = static_cast<std::size_t>(it - _times.begin());
  // Only an exactly equal time replaces a key; times that differ by a rounding error become two
  // keys.
  if (it != _times.end() && *it == time) {
    _values[i] = raw;
    return i;
  }
  _times.insert(it, time);
  _values.insert(_values.begin() + static_cast<std::ptrdiff_t>(i), raw);
  return i;
}

std::size_t Track::insert_key(double time, const glm::quat& value) {
  return _insert(time, glm::vec4(value.x, value.y, value.z, value.w));
}

std::size_t Track::insert_key(double time, const glm::vec3& value) { return _insert(time, glm::vec4(value, 0.0f)); }

std::size_t Track::insert_key(double time, float value) { return _insert(time, glm::vec4(value, 0.0f, 0.0f, 0.0f)); }

void Track::append_key(double time, const glm::vec4& raw) {
  // A key that is not later than the last one goes through the sorted insert, so a misordered
  // source costs speed but not the ordering.
  if (!_times.empty() && time <= _times.back()) {
    _insert(time, raw);
    return;
  }
  _times.push_back(time);
  _values.push_back(raw);
}

void Track::remove_key(std::size_t index) {
  if (index >= _times.size()) return;
  _times.erase(_times.begin() + static_cast<std::ptrdiff_t>(index));
  _values.erase(_values.begin() + static_cast<std::ptrdiff_t>(index));
}

void Track::clear_keys() {
  _times.clear();
  _values.clear();
}

const glm::vec4& Track::key_raw(std::size_t index) const {
  static const glm::vec4 zero(0.0f);
  return index < _values.size() ? _values[index] : zero;
}

glm::quat Track::key_rotation(std::size_t index) const {
  if (index >= _values.size()) return glm::quat(1, 0, 0, 0);
  const glm::vec4& v = _values[index];
  // Values are stored as x, y, z, w, while this glm constructor takes w first.
  return glm::quat(v.w, v.x, v.y, v.z);
}

glm::vec3 Track::key_vec3(std::size_t index) const { return glm::vec3(key_raw(index)); }

float Track::key_float(std::size_t index) const { return key_raw(index).x; }

// Finds keys a and b around the time and the weight w of b. With no more than one key it returns
// 0, 0, 0, so callers must rule out an empty track before indexing.
Track::Span Track::_locate(double time, double length, bool looping) const {
  const std::size_t n = _times.size();
  Span s;
  if (n <= 1) return s;
  const bool wrap = looping && loop_wrap && length > 0.0;
  const double first = _times.front();
  const double last = _times.back();
  // Times at or past the last key are handled here, which keeps upper_bound below strictly inside
  // the array: b exists and b - 1 does too.
  if (time < first || time >= last) {
    if (!wrap) {
      s.a = s.b = time < first ? 0 : n - 1;
      return s;
    }
    // Across the seam: from the last key to the first key of the next loop.
    double span = first + length - last;
    // With keys at 0.2 and 0.8 in a clip of length 1, the seam span is 0.4. Time 0.9 is 0.1 into
    // it, weight 0.25; time 0.1 counts as 1.1, so 0.3 into it, weight 0.75. If the keys sit at 0
    // and the full length, the span is 0 and the last key is used.
    double into = time < first ? time + length - last : time - last;
    s.a = n - 1;
    s.b = 0;
    s.w = span > 0.0 ? static_cast<float>(std::clamp(into / span, 0.0, 1.0)) : 0.0f;
  } else {
    auto it = std::upper_bound(_times.begin(), _times.end(), time);
    s.b = static_cast<std::size_t>(it - _times.begin());
    s.a = s.b - 1;
    double span = _times[s.b] - _times[s.a];
    s.w = span > 0.0 ? static_cast<float>((time - _times[s.a]) / span) : 0.0f;
  }
  // Collapsing onto a gives the step. Across a wrapped seam a is the last key, so before the first
  // key the previous loop's final value holds.
  if (interpolation == Interpolation::nearest) {
    s.b = s.a;
    s.w = 0.0f;
  }
  return s;
}

glm::quat Track::rotation_at(double time, double length, bool looping) const {
  if (_values.empty()) return glm::quat(1, 0, 0, 0);
  Span s = _locate(time, length, looping);
  glm::quat a = key_rotation(s.a);
  if (s.w <= 0.0f || s.a == s.b) return a;
  // Renormalising removes rounding drift from the blend; a key hit exactly is returned as stored.
  return glm::normalize(glm::slerp(a, key_rotation(s.b), s.w));
}

glm::vec3 Track::vec3_at(double time, double length, bool looping) const {
  if (_values.empty()) return glm::vec3(0.0f);
  Span s = _locate(time, length, looping);
  glm::vec3 a(_values[s.a]);
  if (s.w <= 0.0f || s.a == s.b) return a;
  return glm::mix(a, glm::vec3(_values[s.b]), s.w);
}

float Track::float_at(double time, double length, bool looping) const {
  if (_values.empty()) return 0.0f;
  Span s = _locate(time, length, looping);
  float a = _values[s.a].x;
  if (s.w <= 0.0f || s.a == s.b) return a;
  return a + (_values[s.b].x - a) * s.w;
}

bool Track::operator==(const Track& o) const {
  return _type == o._type && _path == o._path && interpolation == o.interpolation && loop_wrap == o.loop_wrap &&
         _times == o._times && _values == o._values;
}

}  // namespace zel
