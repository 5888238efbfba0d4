// Bone-name tests of detailed rigs: which bones are fingers, which are helpers, and which the
// clip builder leaves out of its clips (either of them).
#include <gtest/gtest.h>

#include <string>

#include "dancer/rig_hands.hpp"
#include "dancer/rig_helpers.hpp"

namespace zel {
namespace {

struct NameCase {
  const char* bone;
  bool finger;
  bool helper;
};

class BoneNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(BoneNames, AreSortedIntoFingersHelpersAndTheRest) {
  const NameCase& c = GetParam();
  EXPECT_EQ(RigHands::is_finger(c.bone), c.finger);
  EXPECT_EQ(RigHelpers::is_helper(c.bone), c.helper);
  EXPECT_EQ(RigHelpers::is_extra(c.bone), c.finger || c.helper);
}

INSTANTIATE_TEST_SUITE_P(
    Rig, BoneNames,
    ::testing::Values(
        // Fingers: a finger name, "_" third from the end, with or without a side suffix.
        NameCase{"index_02.L", true, false}, NameCase{"thumb_01.R", true, false}, NameCase{"pinky_03", true, false},
        NameCase{"middle_0x.L", true, false},  // the last two characters are not checked
        NameCase{"ring_01.a.R", false, false},  // only the final suffix is dropped: "ring_01.a"
        NameCase{"index_1.L", false, false},    // "_" is not third from the end
        NameCase{"palm_01.L", false, false}, NameCase{"_01", false, false}, NameCase{"", false, false},
        NameCase{"Index_01.L", false, false},
        // Helpers: a table row with a side suffix.
        NameCase{"elbow.L", false, true}, NameCase{"shoulder_joint.R", false, true},
        NameCase{"forearm_twist.L", false, true}, NameCase{"hip_joint.X", false, true},
        NameCase{"elbow", false, false},     // no suffix
        NameCase{"knee.L.R", false, false},  // "knee.L" is no row
        // Standard bones are neither.
        NameCase{"hips", false, false}, NameCase{"hand.L", false, false}, NameCase{"upper_arm.R", false, false},
        NameCase{"thigh.L", false, false}),
    [](const auto& info) {
      std::string n = info.param.bone;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n.empty() ? std::string("empty") : n + "_" + std::to_string(info.index);
    });

}  // namespace
}  // namespace zel
