// The shipped tracks, sounds and rhythm charts: the generator makes them again byte for byte,
// and each track, decoded as the game decodes it, is the beat map's length with a hit on every
// beat, hats on the off-beats and chart notes on its drums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "engine/audio/sound.hpp"
#include "generate.hpp"
#include "rules/beat_map.hpp"
#include "track_analysis.hpp"
#include "tracks.hpp"

namespace zel {
namespace {

std::filesystem::path root() { return paths::project_root(); }

// ---------------------------------------------------------------------------------------------
// Regeneration

class Regenerated : public ::testing::TestWithParam<std::string> {};

// Each asset path is a test of its own. JSON files are compared as parsed values, the others byte
// by byte.
TEST_P(Regenerated, TheGeneratorRewritesTheShippedFile) {
  const std::string path = GetParam();
  std::string error;
  auto made = make_audio::make_asset(root(), path, &error);
  ASSERT_TRUE(made) << error;
  auto shipped = files::read_bytes(root() / path);
  ASSERT_TRUE(shipped) << path << " is missing: run make_audio";
  // The length test comes first because size() - 5 would wrap around on a shorter path.
  if (path.size() > 5 && path.compare(path.size() - 5, 5, ".json") == 0) {
    // The beat maps hold keys others own too: compare what they say, not their spacing.
    auto ours = json::parse(std::string(made->begin(), made->end()));
    auto theirs = json::parse(std::string(shipped->begin(), shipped->end()));
    ASSERT_TRUE(ours && theirs);
    EXPECT_EQ(*ours, *theirs) << path << " differs from what make_audio writes: run make_audio";
  } else {
    // Reports both lengths on a mismatch; the check after it names just the path.
    EXPECT_EQ(made->size(), shipped->size()) << path;
    EXPECT_TRUE(*made == *shipped) << path << " differs from what make_audio writes: run make_audio";
  }
}

// The paths are asked for while tests are being registered, before the first one runs.
INSTANTIATE_TEST_SUITE_P(Assets, Regenerated, ::testing::ValuesIn(make_audio::asset_paths(root())),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // Test names may hold only letters, digits and underscores, and must
                           // differ. Keeping the extension separates heat_sao_bento_ogg from
                           // heat_sao_bento_json.
                           std::string name = std::filesystem::path(info.param).filename().string();
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

// The test above checks just what asset_paths() lists, so a file dropped from that list would go
// unnoticed without these nine names.
TEST(Regenerated, TheAssetListCoversEveryTrackSoundAndChart) {
  const auto paths = make_audio::asset_paths(root());
  for (const char* p : {"game/assets/music/practice_loop_90.ogg", "game/assets/music/practice_loop_95.ogg",
                        "game/assets/music/heat_sao_bento.ogg", "game/assets/music/final_freeze_frame.ogg",
                        "game/assets/audio/metronome_click.wav", "game/assets/audio/metronome_accent.wav",
                        "game/assets/audio/freeze_hit.wav", "game/resources/beatmaps/heat_sao_bento.json",
                        "game/resources/beatmaps/final_freeze_frame.json"}) {
    EXPECT_NE(std::find(paths.begin(), paths.end(), p), paths.end()) << p;
  }
}

// ---------------------------------------------------------------------------------------------
// The tracks as a listener hears them

struct Decoded {
  BeatMap map;
  std::int64_t frames = 0;
  std::vector<float> pcm;  // interleaved stereo
  // In seconds from the start of the track.
  std::vector<double> onsets;
};

// Decodes a track on first request and keeps it for the later tests. References stay valid as more
// ids are added, since a std::map does not move its entries. The checks inside run on the first
// request only, so a wrong rate fails one test, not each one using the track. If the sound does
// not load, pcm and onsets stay empty, and that result is kept too.
const Decoded& decoded(const std::string& id) {
  static std::map<std::string, Decoded> cache;
  auto it = cache.find(id);
  if (it != cache.end()) return it->second;
  Decoded d;
  d.map = BeatMap::load_from_file((root() / ("game/resources/beatmaps/" + id + ".json")).string()).value_or(BeatMap());
  if (auto sound = load_sound(d.map.audio_path)) {
    EXPECT_EQ(sound->rate(), 48000);
    EXPECT_EQ(sound->channels(), 2);
    d.frames = sound->frame_count();
    // Room for 32 stereo frames beyond the stated count. The read below asks for them too, so a
    // decoder giving too many frames is noticed as well as one giving too few.
    d.pcm.resize(2 * static_cast<std::size_t>(d.frames) + 64);
    auto stream = sound->open(0);
    const int got = stream->read(d.pcm.data(), static_cast<int>(d.frames) + 32);
    EXPECT_EQ(got, d.frames) << "the decoder gives every frame the file states";
    // Cuts off the unread zeros, which would otherwise count as silence in the level checks.
    d.pcm.resize(2 * static_cast<std::size_t>(got));
    d.onsets = test::onsets(d.pcm);
  }
  return cache.emplace(id, std::move(d)).first->second;
}

class ShippedTrack : public ::testing::TestWithParam<std::string> {};

TEST_P(ShippedTrack, LastsExactlyItsBeatMapsBeatsAndRingsIntoItsLoop) {
  const Decoded& d = decoded(GetParam());
  ASSERT_FALSE(d.pcm.empty());
  // For example, 48 beats at 90 bpm with no offset last 32 s, which is 1536000 frames.
  const double seconds = d.map.offset_s + d.map.length_beats * 60.0 / d.map.bpm;
  EXPECT_NEAR(static_cast<double>(d.frames), seconds * 48000.0, 1.0);
  // The last bar rings on up to the seam (the loop's sounds wrap onto its start): its last
  // 20 ms are no silence.
  const std::size_t n = d.pcm.size();
  double tail = 0.0;
  // 20 ms are 960 frames of two values each. The limit of -40 dB below is an RMS of 0.01; pure
  // silence gives minus infinity and fails.
  for (std::size_t i = n - 2 * 960; i < n; ++i) tail += double(d.pcm[i]) * d.pcm[i];
  EXPECT_GT(10.0 * std::log10(tail / (2 * 960)), -40.0);
  // A reasonable loudness, never clipped.
  double peak = 0.0, sum = 0.0;
  for (float s : d.pcm) {
    peak = std::max(peak, std::fabs(double(s)));
    sum += double(s) * s;
  }
  // Ten times the log of the mean square equals twenty times the log of the RMS. The limits of -20
  // and -12 dB are an RMS of 0.1 and about 0.25.
  const double rms_db = 10.0 * std::log10(sum / static_cast<double>(n));
  EXPECT_LT(peak, 0.99);
  EXPECT_GT(rms_db, -20.0);
  EXPECT_LT(rms_db, -12.0);
}

TEST_P(ShippedTrack, HasAnOnsetOnEveryBeatAndHatsOnTheOffBeats) {
  const Decoded& d = decoded(GetParam());
  ASSERT_FALSE(d.onsets.empty());
  const double beat_s = 60.0 / d.map.bpm;
  const int beats = static_cast<int>(d.map.length_beats);
  int off_beats = 0, shifted = 0;
  for (int b = 0; b < beats; ++b) {
    const double t = d.map.offset_s + b * beat_s;
    // One millisecond of slack before the beat is the detector's resolution.
    const double early = test::nearest_onset(d.onsets, t);
    EXPECT_TRUE(early >= -0.001 && early <= 0.003) << "beat " << b << ": nearest onset " << early * 1000 << " ms";
    off_beats += std::fabs(test::nearest_onset(d.onsets, t + beat_s / 2)) <= 0.003 ? 1 : 0;
    // A control for the two checks above: a detector that fired everywhere would pass them. At 90
    // bpm this point lies 111 ms after the beat, while the next sixteenth comes at 167 ms.
    shifted += std::fabs(test::nearest_onset(d.onsets, t + beat_s / 6)) <= 0.003 ? 1 : 0;
  }
  // Whole-number arithmetic: 64 beats need 51 off-beat hits and allow 12 at the control points.
  EXPECT_GE(off_beats, beats * 8 / 10) << "hats on the eighths";
  // The detector hears hits, not everything: a grid between the sixteenths mostly finds none.
  EXPECT_LE(shifted, beats / 5);
}

// The ids become test names unchanged, so they may hold only letters, digits and underscores.
std::string id_name(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(Tracks, ShippedTrack, ::testing::ValuesIn(make_audio::track_ids()), id_name);

class ShippedChart : public ::testing::TestWithParam<std::string> {};

TEST_P(ShippedChart, NotesLieOnTheTracksDrumsInEveryLoop) {
  const Decoded& d = decoded(GetParam());
  auto file = json::load_object(root() / ("game/resources/beatmaps/" + GetParam() + ".json"));
  ASSERT_TRUE(file);
  const Json rhythm = json::get_object(*file, "rhythm");
  const double loop_s = json::get_num(rhythm, "loop_s");
  const Json notes = json::get_array(rhythm, "note_times");
  ASSERT_FALSE(notes.empty());
  // Four beats at 90 bpm make a bar of about 2.667 s.
  const double bar_s = d.map.beats_per_bar * 60.0 / d.map.bpm;
  const double bars = loop_s / bar_s;
  EXPECT_NEAR(bars, std::round(bars), 1e-9) << "whole bars";
  const double track_s = static_cast<double>(d.frames) / 48000.0;
  const double loops = track_s / loop_s;
  EXPECT_NEAR(loops, std::round(loops), 1e-6) << "the chart repeats with the track";
  // Starts below any valid time, so a first note at 0 passes; the strict comparison then rejects
  // two notes at the same time.
  double last = -1.0;
  int off_beat = 0;
  for (const Json& n : notes) {
    const double t = json::as_num(n);
    EXPECT_GT(t, last);
    EXPECT_GE(t, 0.0);
    EXPECT_LT(t, loop_s);
    last = t;
    const double beat = d.map.time_to_beat(t);
    // Beat 2.5 is half a beat from a whole one and counts; a sixteenth at 2.25 is not more than a
    // quarter away and does not.
    off_beat += std::fabs(beat - std::round(beat)) > 0.25 ? 1 : 0;
    // The chart is shorter than or as long as the track, so each note is checked in every repeat.
    // With a 32 s track and an 8 s chart, a note at 1 s must meet a hit at 1, 9, 17 and 25 s.
    for (int k = 0; k < std::lround(loops); ++k) {
      const double at = k * loop_s + t;
      EXPECT_LE(std::fabs(test::nearest_onset(d.onsets, at)), 0.003) << "note at " << at << " s";
    }
  }
  EXPECT_GT(off_beat, 0) << "some notes on off-beat eighths";
}

// These ids are listed by hand: a further chart is tested only once its id is added here.
INSTANTIATE_TEST_SUITE_P(Charts, ShippedChart,
                         ::testing::Values(std::string("heat_sao_bento"), std::string("final_freeze_frame")), id_name);

// ---------------------------------------------------------------------------------------------
// Sounds and tuning

struct Tone {
  double seconds = 0.0;
  // A steady tone crosses zero twice per cycle, so 1000 Hz gives about 2000.
  double zero_crossings_per_s = 0.0;  // a rough pitch
  // Near 0 for slow waves, and close to 4 when the signal flips sign at every sample.
  double high_share = 0.0;            // energy share of the first difference: brightness
};

// Uses EXPECT with early returns because ASSERT works only in functions returning void. A file
// that cannot be read gives a Tone of zeros.
Tone listen(const std::string& path) {
  auto bytes = files::read_bytes(root() / path);
  EXPECT_TRUE(bytes) << path;
  if (!bytes) return {};
  // 16-bit PCM at 48 kHz, as the header says.
  EXPECT_EQ((*bytes)[34] | ((*bytes)[35] << 8), 16) << path;
  auto wav = WavSound::from_bytes(*bytes, path);
  EXPECT_TRUE(wav);
  if (!wav) return {};
  EXPECT_EQ(wav->rate(), 48000);
  const std::vector<float>& s = wav->samples();
  Tone t;
  t.seconds = wav->length_s();
  double energy = 0.0, diff = 0.0;
  int crossings = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    // Zero counts as positive, so a stretch of zeros adds no crossings of its own.
    crossings += (s[i - 1] < 0) != (s[i] < 0) ? 1 : 0;
    energy += double(s[i]) * s[i];
    diff += double(s[i] - s[i - 1]) * (s[i] - s[i - 1]);
  }
  // Per second, so that sounds of different lengths can be compared.
  t.zero_crossings_per_s = crossings / t.seconds;
  t.high_share = diff / energy;
  return t;
}

TEST(ShippedSounds, TheAccentIsHigherAndBrighterThanTheClickAndTheHitIsLow) {
  const Tone click = listen("game/assets/audio/metronome_click.wav");
  const Tone accent = listen("game/assets/audio/metronome_accent.wav");
  const Tone hit = listen("game/assets/audio/freeze_hit.wav");
  EXPECT_GT(click.seconds, 0.02);
  EXPECT_LT(click.seconds, 0.2);
  EXPECT_GT(accent.zero_crossings_per_s, click.zero_crossings_per_s * 1.3);
  EXPECT_GT(accent.high_share, click.high_share * 1.3);
  EXPECT_GT(hit.seconds, 0.3);
  EXPECT_LT(hit.zero_crossings_per_s, click.zero_crossings_per_s / 4);
}

TEST(ShippedSounds, TheHitStartsWithANoiseBurstOverItsThump) {
  auto wav = WavSound::load(root() / "game/assets/audio/freeze_hit.wav");
  ASSERT_TRUE(wav);
  const std::vector<float>& s = wav->samples();
  // Sums the squared steps between neighbouring samples, which are large for noise and small for a
  // slow thump. These are totals, not averages: the second window is ten times as long, so the
  // first needs about fifty times its energy per sample to pass.
  auto high_energy = [&](std::size_t from, std::size_t to) {
    double e = 0.0;
    for (std::size_t i = from + 1; i < to; ++i) e += double(s[i] - s[i - 1]) * (s[i] - s[i - 1]);
    return e;
  };
  // The first 30 ms hold far more high-frequency energy than the next 300.
  EXPECT_GT(high_energy(0, 1440), 5.0 * high_energy(1440, 15840));
}

TEST(ShippedTuning, TheRhythmTrainingFileHoldsTheDefaults) {
  auto cfg = json::load_object(root() / "game/resources/beatmaps/rhythm_training.json");
  ASSERT_TRUE(cfg);
  const std::pair<const char*, double> defaults[] = {
      {"lookahead_beats", 2.0}, {"perfect_ms", 70},       {"good_ms", 140},          {"decay_per_second", 0.09},
      {"charge_per_hit", 0.28}, {"flow_per_hit", 4.0},    {"balance_per_hit", 6.0},  {"maximum_speed", 1.15},
      {"input_offset_ms", 0},   {"note_opacity", 0.32}};
  for (const auto& [key, value] : defaults) {
    // Checked apart from the value, so a missing key is reported as missing. The fallback of -1
    // below equals none of the defaults and cannot pass for one.
    ASSERT_TRUE(json::find(*cfg, key)) << key;
    EXPECT_DOUBLE_EQ(json::get_num(*cfg, key, -1), value) << key;
  }
  // With all ten keys found above, an equal count means the file holds no others.
  EXPECT_EQ(cfg->size(), std::size(defaults));
}

}  // namespace
}  // namespace zel
