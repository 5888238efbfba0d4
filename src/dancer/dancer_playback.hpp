#pragma once
// The records of the dancer's segment playback: the last pose-matched entry (EntryDoor), the
// diagnostic counters (DancerStats) and what is playing (NowPlaying), each with the dictionary
// the session prints and stores.
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "engine/math/xform.hpp"

namespace zel {

// A pose-matched entry into a clip, with the root alignment that continues it where the shown
// body stands.
struct EntryDoor {
  std::string animation;     // the clip entered
  double offset = 0.0;       // the entry phase chosen, beats
  double gap = 0.0;          // largest joint distance to the shown pose, metres, to 0.001
  double blend_beats = 0.0;  // the blend the gap calls for
  double yaw_deg = 0.0;      // heading correction, degrees, to 0.1
  double shift_m = 0.0;      // horizontal shift, metres, to 0.001
  double yaw = 0.0;          // exact, radians ("_yaw")
  glm::vec3 shift{0.0f};     // exact, metres, y = 0 ("_shift")

  // {"animation", "offset", "gap", "blend_beats", "yaw_deg", "shift_m", "_yaw", "_shift"}; an
  // empty object before the first door.
  Json to_json() const;
  bool empty() const { return animation.empty(); }
};

// Counters for diagnostics; they only grow during the dancer's life. The first four exist from
// the start, the others from their first use.
struct DancerStats {
  int seeks = 0;            // hard re-synchronisations
  double max_seek_s = 0.0;  // largest drift that caused one, clip units
  int segments = 0;         // segments started whose clip the player has
  double max_drift_s = 0.0;
  std::optional<std::string> max_drift_at;  // "%s@%.2f": clip id, beat
  std::optional<int> doors;
  std::optional<double> max_door_gap;
  std::optional<int> phase_continued;
  std::optional<std::vector<std::string>> procedural_fallbacks;  // "%s@%.2f" each

  Json to_json() const;
};

// What the dancer plays now.
struct NowPlaying {
  std::string move_id;    // "" before the first segment
  std::string requested;  // the clip chosen for the segment
  std::string animation;  // the clip the player plays now, "" when none
  std::string kind = "none";  // "none", "captured", "fallback" or "procedural"
  std::string label = "\u2014";
  bool expected_capture = false;

  Json to_json() const;
};

}  // namespace zel
