// The procedural clip generator on small recipes: malformed data is refused with the reason,
// mirrored poses mirror the body, resting limbs reach the floor flat, looping clips close, and
// a clip made "like" another keeps its choreography on its own length.
#include <gtest/gtest.h>

#include <cmath>

#include "dancer/procedural_clips.hpp"

namespace zel {
namespace {

// The mesh is built from the rig stored beside it, so the main bone of a skinned point can be
// compared directly with an index from rig.find.
struct Fixture {
  BodyRig rig;
  TechnicalMesh mesh;
};

// The static is filled on the first call and handed out as const afterwards, so the tests in this
// program share one rig and mesh and cannot change them for each other.
const Fixture& fixture() {
  static const Fixture f = [] {
    auto rig = BodyRig::load_standard();
    EXPECT_TRUE(rig);
    Fixture out{*rig, build_technical_mesh(*rig)};
    return out;
  }();
  return f;
}

// A text that does not parse is reported together with its source, and a default Json is returned
// so that the calling test goes on to its own checks.
Json parse(const char* text) {
  auto j = json::parse(text);
  EXPECT_TRUE(j) << text;
  return j ? *j : Json();
}

// Runs the whole path from text to frames: parse, check against the rig, look the clip up,
// generate it. A refused set or an unknown id gives a clip without frames. The unknown id adds no
// failure here, so callers must check the frame count before they index into it.
PoseClip make(const char* text, const std::string& id) {
  std::string why;
  auto set = ProceduralClipSet::from_json(parse(text), fixture().rig, &why);
  EXPECT_TRUE(set) << why;
  if (!set || !set->find(id)) return {};
  return generate_clip(*set->find(id), fixture().rig, fixture().mesh, set->keys_per_beat);
}

// The reason is only a fragment of the expected message, matched anywhere in it, so the wording
// around it may change. The name becomes the test's suffix, which googletest limits to letters,
// digits and underscores and wants unique.
struct BadCase {
  const char* name;
  const char* data;
  const char* reason;
};

class MalformedClipData : public ::testing::TestWithParam<BadCase> {};

TEST_P(MalformedClipData, IsRefusedWithItsReason) {
  std::string why;
  EXPECT_FALSE(ProceduralClipSet::from_json(parse(GetParam().data), fixture().rig, &why));
  EXPECT_NE(why.find(GetParam().reason), std::string::npos) << why;
}

// Every text here is valid JSON, so the refusal comes from from_json and not from the parser. In
// loop_repeats_start the clip is 2 beats long, so its key at beat 2 would stand on beat 0 again.
// In like_later the clip "a" exists but is written after "b", which means the order in the text
// matters and must survive parsing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedClipData,
    ::testing::Values(
        BadCase{"no_clips", R"({"clips": {}})", "sem clipes"},
        BadCase{"unknown_bone", R"({"clips": {"a": {"beats": 1, "keys": [{"beat": 0, "angles": {"tail": [0, 0, 0]}}]}}})",
                "osso desconhecido: tail"},
        BadCase{"unknown_pose", R"({"clips": {"a": {"beats": 1, "keys": [{"beat": 0, "pose": "nope"}]}}})",
                "pose desconhecida: nope"},
        BadCase{"pose_cycle", R"({"poses": {"p": {"base": "q"}, "q": {"base": "p"}},
                                  "clips": {"a": {"beats": 1, "keys": [{"beat": 0, "pose": "p"}]}}})",
                "poses em ciclo"},
        BadCase{"bad_limb", R"({"clips": {"a": {"beats": 1, "keys": [{"beat": 0, "plant": ["tail"]}]}}})",
                "membro de apoio desconhecido"},
        BadCase{"zero_length", R"({"clips": {"a": {"beats": 0, "keys": [{"beat": 0}]}}})", "a: beats inválido"},
        BadCase{"key_outside", R"({"clips": {"a": {"beats": 1, "keys": [{"beat": 0}, {"beat": 2}]}}})", "a: batida"},
        BadCase{"keys_unordered", R"({"clips": {"a": {"beats": 2, "keys": [{"beat": 1}, {"beat": 0.5}]}}})", "a: batida"},
        BadCase{"loop_repeats_start", R"({"clips": {"a": {"beats": 2, "loop": true, "keys": [{"beat": 0}, {"beat": 2}]}}})",
                "a: um clipe em laço"},
        BadCase{"like_later", R"({"clips": {"b": {"like": "a"}, "a": {"beats": 1, "keys": [{"beat": 0}]}}})",
                "b: like a"},
        BadCase{"bad_cycle", R"({"clips": {"a": {"beats": 1, "keys": [{"beat": 0}], "cycles": [{"bone": "hips", "axis": "w"}]}}})",
                "a: ciclo inválido"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProceduralClips, MirroredPoseMirrorsTheBody) {
  // The pose is lopsided on purpose: the left arm, the right leg and a sideways hip shift each
  // differ from their opposite. A symmetric pose would pass even if the sides were never swapped.
  const char* data = R"({
    "poses": {"reach": {"angles": {"hips": [10, 25, 5], "upper_arm.L": [0, -40, 30], "thigh.R": [-50, 0, -10],
                                   "shin.R": [40, 0, 0], "head": [0, 20, 0, 15]}, "hips": [0.05, 0.1]}},
    "clips": {"a": {"beats": 1, "ground": "clear", "keys": [{"beat": 0, "pose": "reach"}]},
              "b": {"beats": 1, "ground": "clear", "keys": [{"beat": 0, "pose": "reach", "mirror": true}]}}})";
  PoseClip a = make(data, "a"), b = make(data, "b");
  ASSERT_FALSE(a.frames.empty());
  ASSERT_FALSE(b.frames.empty());
  const BodyRig& rig = fixture().rig;
  // Frame 0 stands on the only key, so no interpolation enters the comparison.
  BodyGlobals ga = rig.globals(a.frames[0]), gb = rig.globals(b.frames[0]);
  for (int i = 0; i < rig.size(); ++i) {
    std::string name = rig.names[size_t(i)];
    std::string other = name;
    // Sided bones are compared with their partner, "thigh.R" with "thigh.L", while a bone such as
    // "hips" is its own partner. The length test keeps the unsigned subtraction from wrapping on
    // very short names.
    if (name.size() > 2 && name.substr(name.size() - 2) == ".L") other = name.substr(0, name.size() - 2) + ".R";
    if (name.size() > 2 && name.substr(name.size() - 2) == ".R") other = name.substr(0, name.size() - 2) + ".L";
    glm::vec3 p = ga.position[size_t(i)], q = gb.position[size_t(rig.find(other))];
    // Mirroring is a reflection in the plane x = 0: a joint at (0.2, 1, 0.1) in "a" must have its
    // partner at (-0.2, 1, 0.1) in "b".
    EXPECT_LT(glm::length(glm::vec3(-p.x, p.y, p.z) - q), 1e-4f) << name;
  }
}

TEST(ProceduralClips, RestingFootReachesTheFloorWithItsSoleFlat) {
  // The left knee is raised; resting, the foot comes down flat, free it stays up.
  const char* data = R"({
    "poses": {"lift": {"angles": {"thigh.L": [-70, 0, 0], "shin.L": [80, 0, 0], "foot.L": [30, 0, 0]}}},
    "clips": {"rest": {"beats": 1, "keys": [{"beat": 0, "pose": "lift", "plant": ["foot.L", "foot.R"]}]},
              "free": {"beats": 1, "keys": [{"beat": 0, "pose": "lift", "plant": ["foot.R"]}]}}})";
  // The two clips use the same pose and differ only in whether foot.L is in the plant list, so a
  // difference between them comes from planting.
  const BodyRig& rig = fixture().rig;
  const int foot = rig.find("foot.L");
  for (const char* id : {"rest", "free"}) {
    SCOPED_TRACE(id);
    PoseClip clip = make(data, id);
    ASSERT_FALSE(clip.frames.empty());
    BodyGlobals g = rig.globals(clip.frames[0]);
    SkinnedPoints pts = skin_points(fixture().mesh, g);
    // The minimum over all vertices shows where the body stands, and the minimum over those led by
    // the foot bone shows its sole. If no vertex belonged to the foot, sole would stay at 1e9 and
    // the "rest" check would fail.
    float sole = 1e9f, lowest = 1e9f;
    for (size_t v = 0; v < pts.positions.size(); ++v) {
      lowest = std::min(lowest, pts.positions[v].y);
      if (pts.main_bone[v] == foot) sole = std::min(sole, pts.positions[v].y);
    }
    // The right foot is planted in both clips, so the body must touch the floor at height 0 even
    // while the left foot hangs free.
    EXPECT_NEAR(lowest, 0.0f, 1e-3f);
    // Removing the rest rotation leaves only the turn since rest, so an unturned foot gives
    // exactly (0, -1, 0). After that, -down.y is the cosine of the sole's tilt: above about 0.9986
    // means under 3 degrees, below about 0.94 means over 20.
    glm::vec3 down = g.rotation[size_t(foot)] * glm::inverse(rig.global_rest().rotation[size_t(foot)]) * glm::vec3(0, -1, 0);
    if (std::string(id) == "rest") {
      EXPECT_LT(sole, 0.01f);
      EXPECT_GT(-down.y, std::cos(glm::radians(3.0f)));
    } else {
      EXPECT_GT(sole, 0.1f);
      EXPECT_LT(-down.y, std::cos(glm::radians(20.0f)));
    }
  }
}

TEST(ProceduralClips, LoopsCloseAndLikeClipsStretchTheirKeys) {
  const char* data = R"({
    "keys_per_beat": 20,
    "clips": {"sway": {"beats": 2, "loop": true, "keys": [
                {"beat": 0, "angles": {"chest": [0, 0, 0]}}, {"beat": 1, "angles": {"chest": [0, 0, 20]}}],
                "cycles": [{"bone": "hips", "axis": "y", "turn": 360, "period": 2}]},
              "slow": {"like": "sway", "beats": 4, "loop": false}}})";
  // Both ends of a clip get a frame, so the count is beats times keys per beat plus one: 2 * 20 +
  // 1 = 41 and 4 * 20 + 1 = 81.
  PoseClip sway = make(data, "sway"), slow = make(data, "slow");
  ASSERT_EQ(sway.frames.size(), 41u);
  ASSERT_EQ(slow.frames.size(), 81u);
  EXPECT_TRUE(sway.loop);
  // "slow" takes its keys from "sway" but its own loop value replaces the inherited one.
  EXPECT_FALSE(slow.loop);
  const BodyRig& rig = fixture().rig;
  const int chest = rig.find("chest"), head = rig.find("head");
  auto head_at = [&](const PoseClip& c, size_t f) { return rig.globals(c.frames[f]).position[size_t(head)]; };
  // The last frame of a loop is its first (the hips' whole turn included).
  EXPECT_LT(glm::length(head_at(sway, 40) - head_at(sway, 0)), 1e-4f);
  // The middle key stands at beat 1 of "sway" and at beat 2 of "slow".
  EXPECT_LT(glm::length(head_at(sway, 20) - head_at(slow, 40)), 1e-4f);
  // The chest must really have turned most of its 20 degrees by the middle key. Without this, two
  // clips that never move would satisfy the distance checks above.
  EXPECT_GT(glm::angle(sway.frames[20].rotation[size_t(chest)] * glm::inverse(sway.frames[0].rotation[size_t(chest)])),
            glm::radians(15.0f));
}

}  // namespace
}  // namespace zel
