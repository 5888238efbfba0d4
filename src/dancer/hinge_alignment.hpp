#pragma once
// Hinge alignment, an offline developer pass over a model's clips (the game never runs it): each
// elbow and knee chain is re-rolled about its upper bone so that the hinge's axis follows the
// plane in which the limb actually bends, the lower bone is rebuilt as a pure hinge toward where
// it pointed, and the clips are resampled at RESAMPLE_HZ and their rotation tracks rewritten.
//
// Per chain and key: the bend plane gives the roll of a limb bent past STRAIGHT_HIGH degrees; a
// nearly straight knee (below STRAIGHT_LOW) takes its roll from the foot's sideways axis against
// its rest ("tornozelo"), an elbow keeps the roll it had; in between the two blend. A roll moves
// at most MAX_STRAIGHT_STEP (knees) or MAX_ARM_STEP (elbows) degrees from one key to the next.
// An optional twist clamp (ROLL_CLEARANCE: joint -> clearance height) holds a joint's twist
// inside its hard range while its lower bone is high; the table is empty, so it stays idle.
//
// It edits clips through Meshy::_key_times and Meshy::_rewrite (meshy.hpp). A tool runs it on a
// model file and prints the report as JSON: tools/align_hinges.
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/status.hpp"
#include "dancer/rig_anatomy.hpp"

namespace zel {

class Clip;
class Node;

struct ClipAlignment {
  int keys = 0;                         // keys written per rewritten track
  double max_roll_deg = 0.0;            // largest |roll| given to a chain
  double max_extremity_roll_deg = 0.0;  // largest twist turned back by the clamp
  double max_position_error_m = 0.0;    // largest move of a rewritten bone's origin
};

struct AlignmentResult {
  Status status;                              // an error when the model or the limits do not serve
  std::map<std::string, ClipAlignment> clips;  // clip id -> report; clips the model lacks get none
  Json to_json() const;                       // {clip: {"keys", "max_roll_deg", ...}}
};

class HingeAlignment {
 public:
  struct Chain {
    std::string_view joint, prox, dist, end;
  };
  static constexpr std::array<Chain, 2> CHAINS = {{{"cotovelo", "upper_arm", "forearm", "hand"},
                                                   {"joelho", "thigh", "shin", "foot"}}};
  static constexpr std::string_view ANKLE = "tornozelo";
  static inline const std::map<std::string, double> ROLL_CLEARANCE{};
  static constexpr double ROLL_RAMP = 0.08;          // m, half width of the clamp's height gate
  static constexpr double MAX_STRAIGHT_STEP = 15.0;  // degrees per key, knees
  static constexpr double MAX_ARM_STEP = 40.0;       // degrees per key, elbows
  static constexpr double STRAIGHT_LOW = 10.0;       // degrees of bend
  static constexpr double STRAIGHT_HIGH = 30.0;
  static constexpr double RESAMPLE_HZ = 60.0;        // keys per unit of clip time

  // Aligns the requested clips of a model with a clip player and one skeleton. The anatomy must
  // have read its limits and hold both sides' "cotovelo", "joelho" and "tornozelo" joints, and the
  // model the chains' bones; otherwise nothing changes and the status says what is missing.
  static AlignmentResult align(Node& model, const RigAnatomy& anatomy, const std::vector<std::string>& clip_ids,
                               const std::map<std::string, double>& clearance = ROLL_CLEARANCE);

  // The times a clip is rewritten at: its key times, a 1/RESAMPLE_HZ grid below its length and
  // the length itself, snapped to 0.0001, distinct and ascending.
  static std::vector<double> key_times(const Clip& clip);

  // Rolls one chain of a skeleton-space pose (side "L" or "R"); returns the roll in degrees.
  // `memory` keeps each joint's last roll (radians) from key to key.
  static double align_chain(Pose& pose, const RigAnatomy& anatomy, std::string_view side, const Chain& chain,
                            std::map<std::string, double>& memory);
  // The twist clamp of one joint key with a clearance height; returns the twist turned back
  // (degrees, gated by height). `memory` keeps the last clamp output under "twist|<key>".
  static double twist_clamp(Pose& pose, const RigAnatomy& anatomy, std::string_view key, double clearance,
                            std::map<std::string, double>& memory);

  // The tool's work on a model file: a mentor model (no clips of its own) is loaded with
  // Meshy::load_model and given the technical body's clips, prepared; a model with clips keeps
  // them. Then every clip (or those listed) is aligned against the packaged limits.
  static AlignmentResult align_file(const std::filesystem::path& path, const std::vector<std::string>& clip_ids = {});
};

}  // namespace zel
