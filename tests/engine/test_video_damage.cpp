// Bad video files: a missing, empty or foreign file and damaged headers are refused with one
// warning line naming the file (the view's position stays 0, nothing ends); bytes damaged part
// way, with or without their pages' checksums mended, cut short or overwritten, play up to the
// damage and end there. Nothing crashes (the sanitizer build runs these too).
#include <gtest/gtest.h>

#include <algorithm>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/rng.hpp"
#include "engine/audio/audio_output.hpp"
#include "engine/scene/tree.hpp"
#include "engine/ui/video_view.hpp"
#include "engine/video/theora_file.hpp"
#include "support/test_support.hpp"
#include "video_fixture.hpp"

namespace zel {
namespace {

const std::vector<std::uint8_t>& good_video() {
  static const auto bytes = test::test_video_bytes();
  return bytes;
}

// The file at `path` played in a view for 3 s of 1/30 s frames on the null device.
struct Played {
  bool played = false;
  int ended = 0;
  std::int64_t last_frame = -1;
  bool frames_in_order = true;
  double max_position = 0.0;
  bool texture = false;  // a picture was ever shown
  int voices = 0;        // the most voices alive at once
  std::vector<std::string> warnings;
};

Played play_path(const std::string& path) {
  Played run;
  console::Capture capture;
  ManualClock clock;
  NullAudioDevice device(clock, 48000);
  SceneTree tree;
  auto* view = tree.root()->make_child<VideoView>();
  view->set_mixer(&device.mixer());
  view->set_path(path);
  view->ended.connect([&run] { ++run.ended; });
  run.played = view->play();
  for (int i = 0; i < 90; ++i) {
    clock.advance_usec(33333);
    device.update();
    tree.process_frame(1.0 / 30);
    run.frames_in_order = run.frames_in_order && view->frame_index() >= run.last_frame;
    run.last_frame = view->frame_index();
    run.max_position = std::max(run.max_position, view->position_s());
    run.texture = run.texture || view->texture();
    run.voices = std::max(run.voices, device.mixer().live_voices());
  }
  run.warnings = capture.warnings();
  return run;
}

// A clean refusal: nothing shown, heard or ended, and one warning line that names `name`.
void expect_refused(const Played& run, const std::string& name) {
  EXPECT_FALSE(run.played);
  EXPECT_EQ(run.ended, 0);
  EXPECT_EQ(run.last_frame, -1);
  EXPECT_DOUBLE_EQ(run.max_position, 0.0);
  EXPECT_FALSE(run.texture);
  EXPECT_EQ(run.voices, 0);
  ASSERT_EQ(run.warnings.size(), 1u);
  EXPECT_NE(run.warnings[0].find(name), std::string::npos) << run.warnings[0];
}

Played play_bytes(const std::vector<std::uint8_t>& bytes, const std::string& file_name = "estragado.ogv") {
  test::TempDir dir;
  const auto path = dir / file_name;
  EXPECT_TRUE(files::write_atomic(path, std::string(bytes.begin(), bytes.end())).ok);
  return play_path(path.string());
}

TEST(VideoRefusal, AMissingFileIsRefusedWithOneLineAndThePositionStaysZero) {
  test::TempDir dir;
  const std::string path = (dir / "nao_existe.ogv").string();
  expect_refused(play_path(path), path);
  // A packaged path that would leave the project root is refused the same way.
  EXPECT_FALSE(TheoraFile::open("../fora.ogv"));
}

// Files refused outright: one warning naming the file, no frame, no end.
struct RefusedCase {
  const char* name;
  std::vector<std::uint8_t> (*make)();
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint8_t> empty_file() { return {}; }
std::vector<std::uint8_t> not_ogg() {
  const std::string text = "isto não é um vídeo";
  return {text.begin(), text.end()};
}
std::vector<std::uint8_t> sound_only() {
  const auto pages = test::ogg_pages(good_video());
  std::vector<std::uint8_t> out;
  for (const auto& p : pages) {
    if (p.serial != make_video::VORBIS_SERIAL) continue;
    out.insert(out.end(), good_video().begin() + p.offset, good_video().begin() + p.offset + p.size);
  }
  return out;
}
std::vector<std::uint8_t> headers_cut() {
  const auto pages = test::ogg_pages(good_video());
  // The first two pages (both streams' first headers) and half of the third.
  return {good_video().begin(), good_video().begin() + pages[2].offset + pages[2].size / 2};
}
// The Theora identification header with `n` bytes from `at` (counted after its 7-byte
// signature) set to `value`: 7..9 hold the picture's width, 15..18 the frame rate's numerator,
// 19..22 its denominator.
std::vector<std::uint8_t> theora_id_set(std::size_t at, std::size_t n, std::uint8_t value) {
  auto b = good_video();
  const auto pages = test::ogg_pages(b);
  const std::size_t body = pages[0].offset + 27 + b[pages[0].offset + 26];
  std::memset(&b[body + 7 + at], value, n);
  test::reseal_pages(b);
  return b;
}
std::vector<std::uint8_t> no_picture_width() { return theora_id_set(7, 3, 0); }
std::vector<std::uint8_t> zero_frame_rate() { return theora_id_set(15, 4, 0); }
// 10 frames in 2^32 - 1 seconds: the first frame would wait for ever.
std::vector<std::uint8_t> crawling_frame_rate() { return theora_id_set(19, 4, 0xff); }
// The packet-type byte of a stream's header packet with that signature, changed.
std::vector<std::uint8_t> header_renamed(const char* signature) {
  auto b = good_video();
  const std::string text(signature);
  const std::vector<std::uint8_t> sig(text.begin(), text.end());
  auto it = std::search(b.begin(), b.end(), sig.begin(), sig.end());
  if (it != b.end()) *it ^= 0x40;
  test::reseal_pages(b);
  return b;
}
std::vector<std::uint8_t> setup_header_damaged() { return header_renamed("\x82theora"); }

class VideoRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(VideoRefused, NothingPlaysAndOneLineNamesTheFile) {
  expect_refused(play_bytes(GetParam().make(), "recusado.ogv"), "recusado.ogv");
}

INSTANTIATE_TEST_SUITE_P(Files, VideoRefused,
                         ::testing::Values(RefusedCase{"empty", empty_file}, RefusedCase{"not_ogg", not_ogg},
                                           RefusedCase{"sound_only", sound_only},
                                           RefusedCase{"headers_cut", headers_cut},
                                           RefusedCase{"no_picture_width", no_picture_width},
                                           RefusedCase{"zero_frame_rate", zero_frame_rate},
                                           RefusedCase{"crawling_frame_rate", crawling_frame_rate},
                                           RefusedCase{"setup_header_damaged", setup_header_damaged}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Damage past the headers: the video plays, then ends at or before its normal end, once.
struct DamageCase {
  const char* name;
  int kind;  // 0 cut at `at`, 1 random bytes from `at` on (pages dropped), 2 the same resealed
  double at;  // share of the file
  std::uint64_t seed;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint8_t> damaged(const DamageCase& c) {
  auto b = good_video();
  const auto pages = test::ogg_pages(b);
  // Never inside the first six pages (the headers).
  const std::size_t headers_end = pages[std::min<std::size_t>(6, pages.size() - 1)].offset;
  const std::size_t at = std::max(headers_end, static_cast<std::size_t>(c.at * static_cast<double>(b.size())));
  if (c.kind == 0) {
    b.resize(at);
    return b;
  }
  Rng rng(c.seed);
  for (int i = 0; i < 24; ++i) {
    const std::size_t k = at + static_cast<std::size_t>(rng.randi_range(0, static_cast<std::int64_t>(b.size() - at) - 1));
    b[k] = static_cast<std::uint8_t>(rng.randi_range(0, 255));
  }
  if (c.kind == 2) test::reseal_pages(b);
  return b;
}

class VideoDamaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(VideoDamaged, PlaysUpToTheDamageAndEndsOnce) {
  const Played run = play_bytes(damaged(GetParam()));
  ASSERT_TRUE(run.played);
  EXPECT_EQ(run.ended, 1);
  EXPECT_TRUE(run.frames_in_order);
  EXPECT_GE(run.last_frame, 0);
  EXPECT_LE(run.last_frame, 19);
  EXPECT_LE(run.max_position, 2.0 + 1.0 / 30 + 1e-6);
}

std::vector<DamageCase> damage_cases() {
  std::vector<DamageCase> out;
  for (double at : {0.2, 0.5, 0.8, 0.99}) out.push_back({"cut", 0, at, 0});
  for (std::uint64_t seed = 1; seed <= 6; ++seed) out.push_back({"dropped", 1, 0.1 + 0.12 * seed, seed});
  for (std::uint64_t seed = 1; seed <= 10; ++seed) out.push_back({"resealed", 2, 0.05 * seed, seed});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Bytes, VideoDamaged, ::testing::ValuesIn(damage_cases()),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           return std::string(info.param.name) + "_" + std::to_string(info.index);
                         });

// Bytes changed anywhere, half of them inside the header pages, with every checksum mended so
// the decoders see the damage: each file is either refused cleanly or plays in order and ends
// at most once. While both streams' identification pages are untouched (they set the timing)
// the play ends once, within the file's length.
class VideoMutated : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(VideoMutated, IsRefusedCleanlyOrEndsInTime) {
  auto b = good_video();
  const auto pages = test::ogg_pages(b);
  const std::size_t headers_end = pages[6].offset;
  Rng rng(GetParam());
  for (int i = 0; i < 6; ++i) {
    const std::size_t end = i % 2 ? b.size() : headers_end;
    b[static_cast<std::size_t>(rng.randi_range(0, static_cast<std::int64_t>(end) - 1))] =
        static_cast<std::uint8_t>(rng.randi_range(0, 255));
  }
  const bool ids_intact = std::equal(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(pages[2].offset),
                                     good_video().begin());
  test::reseal_pages(b);
  const Played run = play_bytes(b, "mutado.ogv");
  if (!run.played) {
    expect_refused(run, "mutado.ogv");
    return;
  }
  EXPECT_LE(run.ended, 1);
  EXPECT_TRUE(run.frames_in_order);
  // A track the file offers plays; one libvorbis cannot set up is left out as the file opens.
  EXPECT_TRUE(run.voices == 1 || (!run.warnings.empty() && run.warnings[0].find("sem som") != std::string::npos))
      << (run.warnings.empty() ? "" : run.warnings[0]);
  if (ids_intact) {
    EXPECT_EQ(run.ended, 1);
    EXPECT_LE(run.last_frame, 19);
    EXPECT_LE(run.max_position, 2.0 + 1.0 / 30 + 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, VideoMutated, ::testing::Range<std::uint64_t>(1, 17));

// A sound track whose headers do not read: the picture plays alone, with one line.
TEST(VideoDamage, ASoundTrackWithBadHeadersLeavesThePictureToPlayAlone) {
  auto b = good_video();
  const std::string sig("\x05vorbis");  // the Vorbis setup header
  auto it = std::search(b.begin(), b.end(), sig.begin(), sig.end());
  ASSERT_NE(it, b.end());
  *it = 0x07;
  test::reseal_pages(b);
  const Played run = play_bytes(b, "sem_som.ogv");
  EXPECT_TRUE(run.played);
  EXPECT_EQ(run.ended, 1);
  EXPECT_EQ(run.last_frame, 19);
  ASSERT_EQ(run.warnings.size(), 1u);
  EXPECT_NE(run.warnings[0].find("sem_som.ogv"), std::string::npos) << run.warnings[0];
}

// A cut in the middle stops the picture where the file ends, not at its announced length.
TEST(VideoDamage, ACutFileEndsWhereItBreaksAndSaysSo) {
  auto b = good_video();
  b.resize(b.size() / 2);
  auto file = TheoraFile::from_bytes(std::move(b), "metade.ogv");
  ASSERT_TRUE(file);
  int frames = 0;
  while (file->next_frame()) ++frames;
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 20);
  EXPECT_TRUE(file->broken());
  EXPECT_TRUE(file->at_end());
}

}  // namespace
}  // namespace zel
