#pragma once
// The game's music, composed from a beat map: exactly length_bars × beats_per_bar beats at the
// map's bpm, starting at its offset_s, so a loop of the track wraps on the beat grid. Every
// whole beat carries a kick or a snare whose attack sits on the beat's frame (the first one on
// the track's first sample); hats run on the eighths, a bass line and a chord stab on every
// bar's accent follow a progression, and each 8-bar section ends in a fill.
//
// Styles by beat map id: the practice loops are a plain groove, heat_sao_bento a funk break,
// final_freeze_frame a harder track whose breakdowns keep the kick. The two chapter tracks
// also give the rhythm highway's chart: note times on their kicks and snares (some on off-beat
// eighths), repeating every few whole bars.
#include <optional>
#include <string>
#include <vector>

#include "rules/beat_map.hpp"
#include "synth.hpp"

namespace zel::make_audio {

constexpr int RATE = 48000;

struct Chart {
  double loop_s = 0.0;
  std::vector<double> note_times;  // seconds inside one loop, ascending
};

// The frame count of the map's track.
std::int64_t track_frames(const BeatMap& map);
// The chart of a chapter track; empty (loop_s 0) for maps without one.
Chart track_chart(const BeatMap& map);
// The track's audio; empty with *error set for a map it cannot compose (unknown id, a bar that
// is not 4/4, no length).
std::optional<synth::Buffer> render_track(const BeatMap& map, std::string* error);

}  // namespace zel::make_audio
