// Tracks, clips and clip libraries with their file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/console.hpp"
#include "core/files.hpp"
#include "engine/anim/clip_library.hpp"
#include "engine/math/rotation.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

// Builds tracks and clips by hand, samples them at chosen times, and sends whole libraries through
// their byte form and back. Rotations that are sampled turn about Y, so a single yaw angle tells
// the result. The library tests take their clips from sample_clip, which has a rotation, a
// position, a scale and a blend shape track. The damage test starts from a good library's bytes
// and alters them at fixed offsets or inside the JSON header, so it depends on the exact layout
// and on sample_clip's key count.
const glm::vec3 Y(0, 1, 0);

float yaw_of(const glm::quat& q) { return euler_yxz(q).y; }

// Keys at 1 and 3 of a 4-unit clip: the seam span runs from 3 to 1 + 4.
Track position_track(Interpolation interp = Interpolation::linear) {
  Track t(TrackType::position, "Armature/Skeleton:hips");
  t.interpolation = interp;
  // Inserted latest first, so the sampling tests also depend on insert_key sorting. Each x equals
  // its key's time, which makes the expected value between keys the time itself.
  t.insert_key(3.0, glm::vec3(3, 0, 0));
  t.insert_key(1.0, glm::vec3(1, 0, 0));
  return t;
}

TEST(TrackTest, InterpolationWithAndWithoutTheLoopSeam) {
  struct Case {
    const char* what;
    Interpolation interp;
    bool looping;
    bool wrap;
    double time;
    float want_x;
  } cases[] = {
      {"between keys", Interpolation::linear, false, true, 2.0, 2.0f},
      {"at a key", Interpolation::linear, false, true, 3.0, 3.0f},
      {"before the first key holds it", Interpolation::linear, false, true, 0.5, 1.0f},
      {"after the last key holds it", Interpolation::linear, false, true, 3.5, 3.0f},
      // Looping: 3 -> 5 (= 1 of the next loop) over two units; at 4 (= 0) halfway, at 0.5 three quarters.
      {"after the last key toward the next loop", Interpolation::linear, true, true, 3.5, 2.5f},
      {"at the seam", Interpolation::linear, true, true, 0.0, 2.0f},
      {"before the first key from the last loop", Interpolation::linear, true, true, 0.5, 1.5f},
      {"looping without wrap holds", Interpolation::linear, true, false, 0.5, 1.0f},
      {"nearest holds the key at or before", Interpolation::nearest, false, true, 2.9, 1.0f},
      {"nearest at a key", Interpolation::nearest, false, true, 3.0, 3.0f},
      {"nearest before the first key of a loop holds the last", Interpolation::nearest, true, true, 0.5, 3.0f},
  };
  for (const auto& c : cases) {
    Track t = position_track(c.interp);
    // The seam span needs both the looping argument and this flag. At 3.5 the sample is a quarter
    // of the way from 3 to 5, so x = 3 + 0.25 * (1 - 3) = 2.5; without either one the nearest end
    // key is held.
    t.loop_wrap = c.wrap;
    EXPECT_NEAR(t.vec3_at(c.time, 4.0, c.looping).x, c.want_x, 1e-6f) << c.what;
  }
}

TEST(TrackTest, RotationsSlerpAcrossTheLoopSeam) {
  Track t(TrackType::rotation, "Armature/Skeleton:hips");
  t.insert_key(0.0, glm::angleAxis(0.0f, Y));
  t.insert_key(3.0, glm::angleAxis(0.6f, Y));
  // Clip of length 4: from 3 (0.6 rad) back to 4 (= 0, 0 rad).
  EXPECT_NEAR(yaw_of(t.rotation_at(1.5, 4.0, false)), 0.3f, 1e-5f);
  // 3.5 is halfway along the one-unit seam span, from 0.6 back to 0; without looping the last key
  // is held.
  EXPECT_NEAR(yaw_of(t.rotation_at(3.5, 4.0, true)), 0.3f, 1e-5f);
  EXPECT_NEAR(yaw_of(t.rotation_at(3.5, 4.0, false)), 0.6f, 1e-5f);
  // A key that equals the clip's length closes the seam itself: no wrap span is left.
  t.insert_key(4.0, glm::angleAxis(1.0f, Y));
  // A time equal to the length is not folded back to 0, where the first key would give yaw 0.
  EXPECT_NEAR(yaw_of(t.rotation_at(4.0, 4.0, true)), 1.0f, 1e-5f);
  EXPECT_NEAR(yaw_of(t.rotation_at(3.5, 4.0, true)), 0.8f, 1e-5f);
  // Slerp takes the short way between q and a key stored as -q.
  Track s(TrackType::rotation, "x:y");
  s.insert_key(0.0, glm::angleAxis(0.2f, Y));
  glm::quat far = glm::angleAxis(0.4f, Y);
  // glm's constructor takes w first. Negating all four components leaves the rotation unchanged
  // but makes the dot product with the first key negative, so a slerp that ignored the sign would
  // go the long way round.
  s.insert_key(1.0, glm::quat(-far.w, -far.x, -far.y, -far.z));
  EXPECT_NEAR(yaw_of(s.rotation_at(0.5)), 0.3f, 1e-5f);
}

TEST(TrackTest, KeysStaySortedAndSameTimeReplaces) {
  Track t(TrackType::blend_shape, "Armature/Skeleton/body:smile");
  EXPECT_EQ(t.insert_key(2.0, 0.5f), 0u);
  // insert_key returns the index where the key ended up: 1.0 goes in front of 2.0 and takes index
  // 0.
  EXPECT_EQ(t.insert_key(1.0, 0.25f), 0u);
  EXPECT_EQ(t.insert_key(3.0, 1.0f), 2u);
  // The time 2.0 exists already, so its value is replaced at index 1 and the count stays three.
  EXPECT_EQ(t.insert_key(2.0, 0.75f), 1u);
  ASSERT_EQ(t.key_count(), 3u);
  EXPECT_DOUBLE_EQ(t.key_time(1), 2.0);
  EXPECT_FLOAT_EQ(t.key_float(1), 0.75f);
  // Removing 1.0 shifts the later keys down, so 2.0 becomes index 0.
  t.remove_key(0);
  EXPECT_DOUBLE_EQ(t.key_time(0), 2.0);
  EXPECT_EQ(t.node_path(), "Armature/Skeleton/body");
  EXPECT_EQ(t.sub_name(), "smile");
  t.clear_keys();
  // A track without keys samples as zero.
  EXPECT_FLOAT_EQ(t.float_at(1.0), 0.0f);
}

TEST(ClipTest, BoneTrackIsTheLastWhosePathEndsWithTheBone) {
  Clip c("walk", 4.0);
  c.add_track(TrackType::rotation, "Armature/Skeleton:hips");
  c.add_track(TrackType::position, "Armature/Skeleton:hips");
  c.add_track(TrackType::rotation, "Other/Skeleton:hips");
  c.add_track(TrackType::rotation, "Armature/Skeleton:upper_hips");
  c.add_track(TrackType::rotation, "Armature/Skeleton:chest");
  // Tracks 0 and 2 both drive hips, and the later wins. The bone must match the whole name after
  // the colon, so neither "upper_hips" in track 3 nor the partial name "ips" counts.
  EXPECT_EQ(c.find_bone_track("hips", TrackType::rotation), 2);
  EXPECT_EQ(c.find_bone_track("hips", TrackType::position), 1);
  EXPECT_EQ(c.find_bone_track("hips", TrackType::scale), -1);
  EXPECT_EQ(c.find_bone_track("ips", TrackType::rotation), -1);
  // find_track compares the complete path, so track 2 with its other armature does not match.
  EXPECT_EQ(c.find_track("Armature/Skeleton:hips", TrackType::rotation), 0);
  EXPECT_EQ(c.find_track("Armature/Skeleton:head", TrackType::rotation), -1);
}

TEST(ClipTest, DeepCopyIsIndependent) {
  Clip c("spin", 2.0);
  c.loop_mode = LoopMode::linear;
  std::size_t t = c.add_track(TrackType::rotation, "A:root");
  c.track(t).insert_key(0.0, glm::quat(1, 0, 0, 0));
  c.set_meta("library_origin", Json{{"status", "built"}, {"origins", {"mocap"}}});
  std::shared_ptr<Clip> copy = c.deep_copy();
  EXPECT_EQ(*copy, c);
  // From here the copy's keys, path, metadata and loop mode are each changed, and the original is
  // then checked for each, since any of them could be shared by mistake.
  copy->track(0).insert_key(1.0, glm::angleAxis(1.0f, Y));
  copy->track(0).set_path("B:root");
  copy->set_meta("library_origin", Json{{"status", "fallback"}});
  copy->loop_mode = LoopMode::none;
  EXPECT_EQ(c.track(0).key_count(), 1u);
  EXPECT_EQ(c.track(0).path(), "A:root");
  EXPECT_EQ(c.get_meta("library_origin")["status"], "built");
  EXPECT_TRUE(c.loops());
}

// Gives each track keys + 1 keys, as both ends are included: 4 gives 5, the count the damage test
// looks for in the header. keys must be above zero because it is a divisor. Values such as 1/3 and
// 1/7 have no exact binary form, so a loss of precision in the file would show.
std::shared_ptr<Clip> sample_clip(const std::string& name, double length, int keys) {
  auto c = std::make_shared<Clip>(name, length);
  c->step = length / keys;
  // add_track returns an index, which stays good while further tracks are added.
  auto r = c->add_track(TrackType::rotation, "Armature/Skeleton:hips");
  auto p = c->add_track(TrackType::position, "Armature/Skeleton:root");
  auto s = c->add_track(TrackType::scale, "Armature/Skeleton:chest");
  auto b = c->add_track(TrackType::blend_shape, "Armature/Skeleton/body:corr_elbow");
  c->track(s).interpolation = Interpolation::nearest;
  c->track(p).loop_wrap = false;
  for (int k = 0; k <= keys; ++k) {
    double t = length * k / keys;
    c->track(r).insert_key(t, glm::normalize(glm::quat(0.9f, 0.1f * k, -0.03f * k, 1.0f / 3.0f)));
    c->track(p).insert_key(t, glm::vec3(0.1f * k, 1.0f / 7.0f, -0.2f * k));
    c->track(s).insert_key(t, glm::vec3(1.0f + 0.01f * k));
    c->track(b).insert_key(t, 0.1f * k);
  }
  return c;
}

TEST(ClipLibraryTest, OrderedIdsReplaceInPlaceAndDeepCopy) {
  ClipLibrary lib;
  EXPECT_TRUE(lib.add("b", sample_clip("b", 1, 2)));
  EXPECT_TRUE(lib.add("a", sample_clip("a", 1, 2)));
  EXPECT_TRUE(lib.add("c", sample_clip("c", 1, 2)));
  EXPECT_FALSE(lib.add("", sample_clip("x", 1, 2)));
  EXPECT_FALSE(lib.add("d", nullptr));
  auto replacement = sample_clip("a2", 3, 2);
  EXPECT_TRUE(lib.add("a", replacement));
  // Ids keep the order of insertion, not of the alphabet, and replacing "a" leaves it in its
  // place. The id is separate from the clip's own name, here "a2".
  EXPECT_EQ(lib.ids(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(lib.get("a"), replacement);
  EXPECT_TRUE(lib.remove("b"));
  EXPECT_FALSE(lib.remove("b"));
  EXPECT_EQ(lib.get("b"), nullptr);
  auto copy = lib.deep_copy();
  EXPECT_EQ(copy->ids(), lib.ids());
  // Different pointers with equal contents: the clips themselves are copied, not only the list of
  // them.
  EXPECT_NE(copy->get("a"), lib.get("a"));
  EXPECT_EQ(*copy->get("a"), *lib.get("a"));
  copy->get("a")->length = 9;
  EXPECT_DOUBLE_EQ(lib.get("a")->length, 3.0);
}

TEST(ClipLibraryTest, FileRoundTripIsExact) {
  ClipLibrary lib;
  auto walk = sample_clip("walk", 4.0, 80);
  walk->loop_mode = LoopMode::linear;
  walk->set_meta("library_origin", Json{{"status", "built"}, {"origins", {"a", "b"}}, {"scale", 0.1}});
  lib.add("walk", walk);
  // A length of 1/3 must survive the JSON header as exactly the same double.
  lib.add("idle", sample_clip("idle", 1.0 / 3.0, 7));
  // An empty clip name, zero length and no tracks are all valid; only an empty id or a null clip
  // is refused by add.
  lib.add("empty", std::make_shared<Clip>("", 0.0));
  test::TempDir dir;
  ASSERT_TRUE(lib.save(dir / "clips").ok);
  auto back = ClipLibrary::load(dir / "clips");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ids(), lib.ids());
  for (const auto& id : lib.ids()) EXPECT_EQ(*back->get(id), *lib.get(id)) << id;
  EXPECT_EQ(back->get("walk")->get_meta("library_origin")["origins"][1], "b");
}

TEST(ClipLibraryTest, DamagedFilesAreRefusedWithAReason) {
  ClipLibrary lib;
  lib.add("walk", sample_clip("walk", 4.0, 4));
  const std::vector<std::uint8_t> good = lib.to_bytes();
  std::string why;
  // Shows that the undamaged bytes load, so the refusals below come from the damage.
  ASSERT_TRUE(ClipLibrary::from_bytes(good, &why));

  // Every truncation fails, none crashes.
  for (std::size_t n = 0; n < good.size(); n += 1 + n / 8) {
    // The step grows with n: lengths 0 to 8 are each tried, then cuts lie about an eighth further
    // apart, which keeps the loop short for the long data part.
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(ClipLibrary::from_bytes(cut, &why), nullptr) << n;
    EXPECT_FALSE(why.empty());
  }
  auto patched = [&](std::size_t at, std::uint8_t v) {
    std::vector<std::uint8_t> b = good;
    b[at] = v;
    return b;
  };
  const std::size_t header = 16;
  // The header's length is stored little-endian from byte 12 and its text starts at 16. Only the
  // low two length bytes are read here, so the sample's header must stay under 65536 bytes.
  std::string header_text(good.begin() + header, good.begin() + header + (good[12] | good[13] << 8));
  // Swaps the first match in the JSON and writes the new header length, so the loader meets the
  // bad content and not a length that disagrees with it. `from` must occur in the header, or
  // std::string::replace throws.
  auto replace_in_header = [&](const std::string& from, const std::string& to) {
    std::string h = header_text;
    h.replace(h.find(from), from.size(), to);
    std::vector<std::uint8_t> b(good.begin(), good.begin() + 12);
    std::uint32_t n = static_cast<std::uint32_t>(h.size());
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    b.insert(b.end(), h.begin(), h.end());
    // The key data after the old header is appended unchanged.
    b.insert(b.end(), good.begin() + header + static_cast<std::ptrdiff_t>(header_text.size()), good.end());
    return b;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"bad magic", patched(0, 'X')},
      {"unknown version", patched(8, 2)},
      {"trailing bytes",
       [&] {
         auto b = good;
         b.push_back(0);
         return b;
       }()},
      {"huge key count", replace_in_header("\"keys\":5", "\"keys\":99999999")},
      {"bad track type", replace_in_header("\"rotation\"", "\"twist\"")},
      {"bad loop mode", replace_in_header("\"none\"", "\"pingpong\"")},
      {"negative length", replace_in_header("\"length\":4.0", "\"length\":-4.0")},
      {"header not json", replace_in_header("{\"clips\"", "{clips")},
      {"not finite value",
       [&] {
         // The size and the header stay as they were, so only a check of the values themselves can
         // refuse this one.
         auto b = good;
         for (std::size_t i = b.size() - 4; i < b.size(); ++i) b[i] = 0xff;  // a NaN float
         return b;
       }()},
  };
  for (const auto& c : cases) {
    // Cleared so that a reason left by the previous case cannot pass for this one's.
    why.clear();
    EXPECT_EQ(ClipLibrary::from_bytes(c.bytes, &why), nullptr) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }

  // Through a file: one warning line, no library.
  test::TempDir dir;
  console::Capture cap;
  EXPECT_EQ(ClipLibrary::load(dir / "missing"), nullptr);
  ASSERT_TRUE(files::write_atomic(dir / "bad", "not a library").ok);
  EXPECT_EQ(ClipLibrary::load(dir / "bad"), nullptr);
  // One warning for the missing file and one for the bad one.
  EXPECT_EQ(cap.warnings().size(), 2u);
  EXPECT_TRUE(cap.contains("ClipLibrary: arquivo inválido"));
}

}  // namespace
}  // namespace zel
