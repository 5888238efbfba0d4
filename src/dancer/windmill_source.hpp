#pragma once
// The windmill clip source game/assets/animation/windmill_v1.glb: two clips on the standard rig,
// made from key poses of their own on the technical body's pose machinery (procedural_clips.hpp)
// at 60 bpm, so one beat of the clips is one second of the file:
//   "windmill_entry"  the drop into the turns: from a gather on the back the legs kick open
//                     into a wide V as the first turn rolls through;
//   "windmill_turns"  continuous turns, two beats each, every turn rolling across a shoulder,
//                     the upper back and the other shoulder, then over the chest on the arms
//                     (hands in the first turn, forearms in the second); each turn starts and
//                     ends in the pose the entry ends in.
// From the entry's kick open on, the legs keep one V in the hips' frame: the hips and the chest
// do the turning and carry the V round, as the windmill leg hold (which keeps the V it captured
// relative to the hips) expects of them.
// The clip library's manifest cuts the sustained windmill out of the turns by time names. The
// file depends only on the standard rig, the key file and the generator, so writing it twice
// gives the same bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.hpp"
#include "dancer/technical_body.hpp"

namespace zel {

class WindmillSource {
 public:
  static constexpr std::string_view KEYS_PATH = "game/assets/animation/windmill_v1_keys.json";
  static constexpr std::string_view SOURCE_PATH = "game/assets/animation/windmill_v1.glb";
  static constexpr std::string_view ENTRY_CLIP = "windmill_entry";
  static constexpr std::string_view TURNS_CLIP = "windmill_turns";
  static constexpr double BPM = 60.0;

  // The technical body with the source's clips in place of the procedural ones (key file order);
  // null with *error set when the rig or the key file cannot be used.
  static std::shared_ptr<TechnicalBodyData> build(std::string* error = nullptr);
  // The source file's bytes: the standard rig's skeleton and a clip player holding the clips.
  static Status write_glb(std::vector<uint8_t>* out);
};

}  // namespace zel
