#pragma once
// One animated channel of a clip: keys (time, value) sorted by time, aimed at a target path.
//
// Paths are "<node path>:<sub-name>", resolved from the clip player's root node: a skeleton bone
// ("Armature/Skeleton:hips") for rotation, position and scale tracks, a blend shape of a mesh
// ("Armature/Skeleton/body:smile") for blend-shape tracks.
//
// Interpolation: nearest holds the value of the last key at or before the time (a step, as glTF's
// STEP); linear interpolates (rotations by shortest-path slerp). Before the first key and after
// the last one the value is held, unless the clip loops and the track wraps (loop_wrap): then the
// span between the last key and the first key of the next loop is interpolated too, so a looping
// clip has no jump at its seam.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace zel {

enum class TrackType { rotation, position, scale, blend_shape };
enum class Interpolation { nearest, linear };

std::string_view track_type_name(TrackType type);  // "rotation", "position", "scale", "blend_shape"
bool track_type_from_name(std::string_view name, TrackType& out);
// Values per key: 4 for rotations (x, y, z, w), 3 for positions and scales, 1 for blend shapes.
int track_components(TrackType type);

class Track {
 public:
  Track(TrackType type, std::string path) : _type(type), _path(std::move(path)) {}

  TrackType type() const { return _type; }
  const std::string& path() const { return _path; }
  // Rewrites the target; clip players resolve their tracks again.
  void set_path(std::string path);
  // The part before the first ':' and the part after it ("" when the path has none).
  std::string_view node_path() const;
  std::string_view sub_name() const;
  // True when the path ends with ":" followed by the bone name.
  bool targets_bone(std::string_view bone) const;

  Interpolation interpolation = Interpolation::linear;
  bool loop_wrap = true;

  // Inserts a key, keeping the keys sorted; a key at the same time is replaced. Returns its
  // index. Values of another kind than the track's are converted (a quaternion keeps x, y, z, w;
  // a vector x, y, z; a number x).
  std::size_t insert_key(double time, const glm::quat& value);
  std::size_t insert_key(double time, const glm::vec3& value);
  std::size_t insert_key(double time, float value);
  // Appends a key known to be later than every other (builders and loaders).
  void append_key(double time, const glm::vec4& raw);
  void remove_key(std::size_t index);
  void clear_keys();
  std::size_t key_count() const { return _times.size(); }
  double key_time(std::size_t index) const { return index < _times.size() ? _times[index] : 0.0; }
  glm::quat key_rotation(std::size_t index) const;
  glm::vec3 key_vec3(std::size_t index) const;
  float key_float(std::size_t index) const;
  const glm::vec4& key_raw(std::size_t index) const;

  // Values at a time of a clip of the given length that loops or not. An empty track gives the
  // identity rotation, a zero vector and 0.
  glm::quat rotation_at(double time, double length = 0.0, bool looping = false) const;
  glm::vec3 vec3_at(double time, double length = 0.0, bool looping = false) const;
  float float_at(double time, double length = 0.0, bool looping = false) const;

  bool operator==(const Track& o) const;

 private:
  struct Span {
    std::size_t a = 0;
    std::size_t b = 0;
    float w = 0.0f;
  };
  Span _locate(double time, double length, bool looping) const;
  std::size_t _insert(double time, const glm::vec4& raw);

  TrackType _type;
  std::string _path;
  std::vector<double> _times;
  std::vector<glm::vec4> _values;
};

}  // namespace zel
