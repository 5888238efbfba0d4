/*
 * Composes each track from patterns in code and renders it to a levelled stereo buffer.
 * render_track checks the beat map, seeds the noise from its id and picks a compose function,
 * which walks the bars and places hits through Grid into two looping buffers: one dry, one also
 * sent through the reverb. The buffers are then mixed, scaled to a common loudness and
 * soft-clipped, in that order. track_chart works apart from the audio: it lists note times that
 * must match the kick and snare patterns written in the compose functions.
 */
#include "tracks.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/rng.hpp"
#include "core/strf.hpp"

namespace zel::make_audio {

using synth::Buffer;

namespace {

constexpr int STEPS = 16;  // sixteenths in a 4/4 bar

// Turns musical positions into frames. It holds a reference, so the beat map must outlive it.
struct Grid {
  const BeatMap& map;
  // The frame of a sixteenth `step` (fractions allowed: swing) of `bar`.
  std::int64_t at(int bar, double step) const {
    // The position is worked out from the start of the track each time, not added up step by step,
    // so rounding never accumulates. Bar 2, step 4 is beat 9, which at 90 bpm is 6 s after the
    // offset.
    const double beat = bar * map.beats_per_bar + step / 4.0;
    return static_cast<std::int64_t>(std::floor((map.offset_s + beat * 60.0 / map.bpm) * RATE + 0.5));
  }
  // A sixteenth lasts 15 / bpm seconds, a quarter of a beat: at 90 bpm about 0.167 s.
  std::int64_t steps(double n) const { return static_cast<std::int64_t>(std::floor(n * 15.0 / map.bpm * RATE + 0.5)); }
};

// A bar of sixteenths: '.' rest, 'o' ghost, 'x' normal, 'X' accented.
double velocity(char c) {
  // Any other character counts as a rest, so a mistyped letter silently drops its hit.
  switch (c) {
    case 'o': return 0.3;
    case 'x': return 0.8;
    case 'X': return 1.0;
    default: return 0.0;
  }
}

void each(const char* pattern, const std::function<void(int, double)>& hit) {
  // Stops at the sixteenth step or at the end of the string, so a short pattern leaves the rest of
  // the bar empty and a long one is cut.
  for (int s = 0; s < STEPS && pattern[s]; ++s) {
    if (const double v = velocity(pattern[s]); v > 0.0) hit(s, v);
  }
}

struct Chord {
  std::vector<double> notes;  // voicing, MIDI
  double root;                // bass root, MIDI
  double seventh;             // the bass's passing seventh (10 minor, 11 major)
};

// `interval` is in semitones above the chord's root. The value 10 is special: bass_line replaces
// it with the chord's own seventh.
struct BassStep {
  int step;
  double length;  // sixteenths
  double interval;
  double velocity;
};

void bass_line(Buffer& buf, const Grid& g, int bar, const Chord& c, const std::vector<BassStep>& line,
               const synth::BassTone& tone, double gain, double swing = 0.0) {
  for (const BassStep& n : line) {
    // Swing delays only the odd sixteenths: with 0.16, step 3 sounds at 3.16 while step 2 stays on
    // the grid.
    const double step = n.step + (n.step % 2 ? swing : 0.0);
    // This lets one line serve minor and major chords. Over a root of 36 with seventh 11, the
    // written 10 plays note 47 instead of 46.
    const double interval = n.interval == 10 ? c.seventh : n.interval;
    // Notes are held for 92 percent of their written length, which leaves room for the release
    // before the next one: 2 sixteenths become 1.84.
    synth::bass(buf, g.at(bar, step), g.steps(n.length * 0.92), c.root + interval, tone, gain * n.velocity);
  }
}

// ---------------------------------------------------------------------------------------------
// The practice loops: a plain boom-bap groove.

void compose_plain(Buffer& buf, Buffer& room, const Grid& g, int bars, const std::vector<Chord>& progression,
                   Rng& rng) {
  const synth::KickTone kick{.decay_s = 0.26};
  const synth::SnareTone snare;
  const synth::BassTone bass{.cutoff_hz = 380.0, .env_hz = 700.0, .resonance = 1.2, .sub = 0.4};
  const synth::StabTone keys{
      .cutoff_hz = 1700.0, .env_hz = 2200.0, .decay_s = 0.22, .detune_cents = 7.0, .length_s = 0.5, .width = 0.5};
  // The line walks from the root to the fifth (7) and the octave (12). The intro version merges
  // the pickup on step 6 into a longer first note.
  const std::vector<BassStep> line = {{0, 6, 0, 1.0}, {6, 2, 0, 0.75}, {8, 4, 7, 0.9}, {12, 4, 12, 0.8}};
  const std::vector<BassStep> line_intro = {{0, 8, 0, 1.0}, {8, 4, 7, 0.9}, {12, 4, 12, 0.8}};

  for (int bar = 0; bar < bars; ++bar) {
    // The arrangement is counted in sections of eight bars, and the last bar of each carries a
    // fill.
    const int section = bar / 8, in_section = bar % 8;
    const bool odd = bar % 2 == 1, fill = in_section == 7;
    // The chords repeat for as many bars as the map has. `progression` must not be empty, or the
    // modulo divides by zero.
    const Chord& chord = progression[static_cast<std::size_t>(bar) % progression.size()];
    if (in_section == 0) synth::crash(buf, g.at(bar, 0), 0.14, rng);
    each(odd ? "X.......x.x....." : "X.......x.......",
         [&](int s, double v) { synth::kick(buf, g.at(bar, s), kick, 0.9 * v, rng); });
    each("....X.......X...", [&](int s, double v) { synth::snare(room, g.at(bar, s), snare, 0.55 * v, rng); });
    if (fill) {
      // The fill is laid over the normal backbeat, rising from ghost notes to an accent on the
      // last sixteenth.
      each("..........o..oxX", [&](int s, double v) { synth::snare(room, g.at(bar, s), snare, 0.5 * v, rng); });
    }
    const bool open_hat = odd && (section == 1 || section == 3);
    for (int s = 0; s < STEPS; s += 2) {
      // The open hat takes the place of the closed one on step 14 instead of sounding on top of
      // it.
      if (open_hat && s == 14) {
        synth::hat(room, g.at(bar, s), 0.16, 0.1, 0.3, rng);
      } else {
        synth::hat(room, g.at(bar, s), 0.03, s % 4 == 0 ? 0.13 : 0.09, 0.3, rng);
      }
    }
    synth::stab(room, g.at(bar, 0), chord.notes, keys, 0.24);
    if (section == 2) synth::stab(room, g.at(bar, 10), chord.notes, keys, 0.13);
    bass_line(buf, g, bar, chord, section == 0 ? line_intro : line, bass, 0.3);
  }
}

// ---------------------------------------------------------------------------------------------
// heat_sao_bento: a funk break with ghost notes, swung sixteenths and horn stabs.

void compose_funk(Buffer& buf, Buffer& room, const Grid& g, int bars, Rng& rng) {
  // The em9 and a9 voicings leave out their roots (28 and 33), which only the bass plays, so those
  // chords lose their root if the bass is muted.
  const Chord em9{{55, 59, 62, 66}, 28, 10}, a9{{55, 59, 61, 64}, 33, 10};
  const Chord cmaj7{{55, 59, 60, 64}, 36, 11}, b7{{54, 57, 59, 63}, 35, 10};
  const synth::KickTone kick{.start_hz = 140.0, .decay_s = 0.22, .click = 0.3};
  const synth::SnareTone snare{.body_hz = 200.0, .body_decay_s = 0.06, .noise_decay_s = 0.075, .noise_hp_hz = 1500.0};
  const synth::BassTone bass{.cutoff_hz = 450.0, .env_hz = 1400.0, .env_decay_s = 0.07, .resonance = 2.2, .sub = 0.3};
  const synth::StabTone horns{
      .cutoff_hz = 2600.0, .env_hz = 3000.0, .decay_s = 0.12, .detune_cents = 9.0, .square = 0.35, .length_s = 0.3};
  // The darker copy differs only in its filter, so the intro plays the same chords with the top
  // end held back.
  synth::StabTone horns_dark = horns;
  horns_dark.cutoff_hz = 900.0;
  horns_dark.env_hz = 800.0;
  const double swing = 0.16;
  const std::vector<BassStep> line = {{0, 2, 0, 1.0},  {3, 1, 0, 0.7},  {6, 1, 12, 0.8}, {7, 1, 0, 0.6},
                                      {8, 2, 0, 0.9},  {10, 1, 10, 0.7}, {13, 1, 7, 0.7}, {14, 2, 12, 0.8}};
  const std::vector<BassStep> line_break = {{0, 3, 0, 1.0}, {8, 3, 0, 0.8}, {14, 2, 12, 0.6}};

  for (int bar = 0; bar < bars; ++bar) {
    const int section = bar / 8, in_section = bar % 8;
    const bool odd = bar % 2 == 1, fill = in_section == 7;
    // Sections 3 and 6 switch to the cmaj7 and b7 pair. Each chord lasts two bars: em9 in bars 0
    // and 1, a9 in bars 2 and 3.
    const bool b_part = section == 3 || section == 6;
    const int half = (bar / 2) % 2;
    const Chord& chord = b_part ? (half == 0 ? cmaj7 : b7) : (half == 0 ? em9 : a9);
    if (in_section == 0) synth::crash(buf, g.at(bar, 0), 0.16, rng);
    // The chart in chart_beats is built on these kicks. The even-bar hit on step 6 is its beat
    // 1.5, and the odd-bar hit on step 10 is its beat 14.5, so a change here needs one there.
    each(odd ? "X.......X.x....." : "X.....x.X.......",
         [&](int s, double v) { synth::kick(buf, g.at(bar, s), kick, 0.9 * v, rng); });
    each("....X.......X...", [&](int s, double v) { synth::snare(room, g.at(bar, s), snare, 0.6 * v, rng); });
    if (section > 0) {
      each(odd ? "...o.......o..o." : ".......o.o....o.", [&](int s, double v) {
        synth::snare(room, g.at(bar, s + swing), snare, 0.45 * v, rng);
      });
    }
    for (int s = 0; s < STEPS; ++s) {
      const double at = s + (s % 2 ? swing : 0.0);
      if (odd && s == 14) {
        synth::hat(room, g.at(bar, at), 0.18, 0.1, 0.35, rng);
      } else {
        // The hats lean on the off-beat eighths (0.12), above the beats (0.08) and the odd
        // sixteenths (0.045).
        const double v = s % 4 == 2 ? 0.12 : s % 4 == 0 ? 0.08 : 0.045;
        synth::hat(room, g.at(bar, at), 0.025, v, 0.35, rng);
      }
    }
    if (section > 0) {
      synth::shaker(room, g.at(bar, 4), 0.1, -0.6, rng);
      synth::shaker(room, g.at(bar, 12), 0.1, -0.6, rng);
    }
    if (fill) {
      synth::snare(room, g.at(bar, 9 + swing), snare, 0.2, rng);
      // The toms step down from 196 to 147 to 110 Hz across the second half of the bar.
      synth::tom(room, g.at(bar, 10), 196.0, 0.45);
      synth::tom(room, g.at(bar, 11 + swing), 196.0, 0.38);
      synth::tom(room, g.at(bar, 13 + swing), 147.0, 0.45);
      synth::tom(room, g.at(bar, 14), 110.0, 0.5);
      synth::tom(room, g.at(bar, 15 + swing), 110.0, 0.55);
      // Bar 63, the last of the eighth section, adds a snare roll growing from 0.15 to 0.36 under
      // the toms. Tracks shorter than 64 bars never reach it.
      if (section == 7) {
        for (int s = 8; s < STEPS; ++s) {
          synth::snare(room, g.at(bar, s + (s % 2 ? swing : 0.0)), snare, 0.15 + 0.03 * (s - 8), rng);
        }
      }
    }
    synth::stab(room, g.at(bar, 0), chord.notes, section == 0 ? horns_dark : horns, 0.22);
    if (section == 2 || section == 6) {
      synth::stab(room, g.at(bar, 10), chord.notes, horns, 0.15);
      synth::stab(room, g.at(bar, 11 + swing), chord.notes, horns, 0.12);
    }
    // Section 4 thins the bass to three notes a bar, while the drums carry on.
    bass_line(buf, g, bar, chord, section == 4 ? line_break : line, bass, 0.3, swing);
  }
}

// ---------------------------------------------------------------------------------------------
// final_freeze_frame: a harder track, driven bass and claps, with two breakdowns that keep the
// kick on every beat.

void compose_hard(Buffer& buf, Buffer& room, const Grid& g, int bars, Rng& rng) {
  const Chord fm{{53, 56, 60, 65}, 29, 10}, db{{53, 56, 61, 65}, 37, 11};
  const Chord eb{{55, 58, 63, 67}, 39, 10}, c{{52, 55, 60, 64}, 36, 10};
  // One chord per bar, indexed by the bar within its section, so this list needs eight entries. It
  // points at the locals above and is valid only inside this function.
  const std::vector<const Chord*> progression = {&fm, &fm, &db, &eb, &fm, &fm, &db, &c};
  const synth::KickTone kick{
      .start_hz = 170.0, .end_hz = 45.0, .sweep_s = 0.03, .decay_s = 0.3, .click = 0.4, .drive = 2.0, .length_s = 0.55};
  const synth::SnareTone snare{
      .body_hz = 190.0, .body_decay_s = 0.08, .noise_decay_s = 0.11, .noise_hp_hz = 1000.0, .body = 0.6, .noise = 0.8};
  const synth::BassTone bass{
      .cutoff_hz = 300.0, .env_hz = 1200.0, .env_decay_s = 0.07, .resonance = 2.0, .sub = 0.5, .drive = 2.6};
  synth::BassTone bass_intro = bass;
  // The intro closes the filter and shortens its sweep but keeps the drive.
  bass_intro.cutoff_hz = 200.0;
  bass_intro.env_hz = 400.0;
  const synth::BassTone sub{.cutoff_hz = 150.0, .env_hz = 0.0, .sub = 0.8, .release_s = 0.2};
  const synth::StabTone stab{.cutoff_hz = 2000.0, .env_hz = 3500.0, .decay_s = 0.14, .detune_cents = 12.0,
                             .square = 0.6, .length_s = 0.35, .width = 0.7};
  synth::StabTone stab_dark = stab;
  stab_dark.cutoff_hz = 700.0;
  stab_dark.env_hz = 500.0;
  std::vector<BassStep> line;
  // Eight short notes, one per eighth, jumping an octave up on steps 6 and 14 and louder on the
  // four beats.
  for (int s = 0; s < STEPS; s += 2) line.push_back({s, 1.6, s == 6 || s == 14 ? 12.0 : 0.0, s % 4 == 0 ? 1.0 : 0.8});
  const std::vector<BassStep> line_sub = {{0, 14, 0, 1.0}};

  for (int bar = 0; bar < bars; ++bar) {
    const int section = bar / 8, in_section = bar % 8;
    const bool odd = bar % 2 == 1, fill = in_section == 7;
    const bool breakdown = section == 3 || section == 6;
    const bool peak = section == 4 || section == 5 || section == 7;
    const Chord& chord = *progression[static_cast<std::size_t>(in_section)];
    // The crash is stronger at section 4, where the full drums return after the first breakdown.
    if (in_section == 0) synth::crash(buf, g.at(bar, 0), section == 4 ? 0.26 : 0.18, rng);
    // The breakdown patterns hit steps 0, 4, 8 and 12, covering the beats that the missing snares
    // would have played. They also keep the extra hits the chart uses: step 10 in even bars, steps
    // 6 and 14 in odd ones.
    const char* kicks = breakdown ? (odd ? "X...x.x.X...x.x." : "X...x...X.x.x...")
                                  : (odd ? "X.....x.X.....x." : "X.......X.x.....");
    each(kicks, [&](int s, double v) { synth::kick(buf, g.at(bar, s), kick, 0.85 * v, rng); });
    if (!breakdown) {
      each("....X.......X...", [&](int s, double v) {
        synth::snare(room, g.at(bar, s), snare, 0.5 * v, rng);
        if (section > 0) synth::clap(room, g.at(bar, s), 0.3 * v, rng);
      });
      // The intro plays eighths; later sections play sixteenths.
      for (int s = 0; s < STEPS; s += section == 0 ? 2 : 1) {
        const double v = s % 4 == 2 ? 0.11 : s % 4 == 0 ? 0.075 : 0.05;
        synth::hat(room, g.at(bar, s), 0.02, v, 0.3, rng);
        // Peak sections add a longer hat on each off-beat eighth, panned opposite the closed one.
        if (peak && s % 4 == 2) synth::hat(room, g.at(bar, s), 0.12, 0.05, -0.3, rng);
      }
    }
    if (fill) {
      // Breakdowns build up over the whole bar; other sections roll over its second half. The
      // last sixteenth is left open, a breath before the next section's downbeat.
      for (int s = breakdown ? 0 : 8; s < STEPS - 1; s += (breakdown && s < 8) ? 2 : 1) {
        // The breakdown roll climbs from 0.15 on step 0 to 0.64 on step 14; the shorter one goes
        // from 0.2 to 0.5.
        const double v = breakdown ? 0.15 + 0.035 * s : 0.2 + 0.05 * (s - 8);
        synth::snare(room, g.at(bar, s), snare, v, rng);
        if (s >= 13) synth::clap(room, g.at(bar, s), 0.25, rng);
      }
    }
    if (breakdown) {
      synth::stab(room, g.at(bar, 0), chord.notes, stab_dark, 0.16);
      // The pad is held for 15.5 sixteenths and then releases for 0.35 s, so consecutive chords
      // overlap slightly.
      synth::pad(room, g.at(bar, 0), g.steps(15.5), chord.notes, 0.12, rng);
      bass_line(buf, g, bar, chord, line_sub, sub, 0.3);
    } else {
      synth::stab(room, g.at(bar, 0), chord.notes, section == 0 ? stab_dark : stab, 0.22);
      if (section == 2 || section == 5 || section == 7) {
        synth::stab(room, g.at(bar, 3), chord.notes, stab, 0.14);
        synth::stab(room, g.at(bar, 10), chord.notes, stab, 0.16);
      }
      bass_line(buf, g, bar, chord, line, section == 0 ? bass_intro : bass, 0.22);
    }
  }
}

struct Plan {
  const char* id;
  std::uint64_t seed;
};

// The patterns assume four beats of four steps, so any other metre would put the hits in the wrong
// places.
bool is_4_4(const BeatMap& map) { return map.beats_per_bar == 4; }

// Rounds to whole bars: 130 beats in 4/4 is 32.5, which gives 33. The max() guards against a map
// with zero beats per bar.
int bars_of(const BeatMap& map) {
  return static_cast<int>(std::floor(map.length_beats / std::max(1, map.beats_per_bar) + 0.5));
}

// Chart beats inside one loop of 4 bars, on the kicks and snares every repeat of the track has.
const std::vector<double>* chart_beats(const std::string& id) {
  // Beats count from the start of the loop, four to a bar, so 9.5 is step 6 of the third bar. The
  // lists are static, which keeps the returned pointers valid.
  static const std::vector<double> heat = {0, 1, 1.5, 2, 3, 4, 5, 6, 7, 8, 9, 9.5, 10, 11, 12, 13, 14, 14.5, 15};
  static const std::vector<double> final = {0, 1, 2, 2.5, 3, 4, 5, 5.5, 6, 7, 7.5, 8, 9, 10, 11, 12, 13, 13.5, 14, 15};
  if (id == "heat_sao_bento") return &heat;
  if (id == "final_freeze_frame") return &final;
  return nullptr;
}

}  // namespace

// The offset counts towards the length, so the music after it still gets all of length_beats. 64
// beats at 90 bpm take 42.67 s plus the offset. bpm must not be zero.
std::int64_t track_frames(const BeatMap& map) {
  const double seconds = map.offset_s + map.length_beats * 60.0 / map.bpm;
  return static_cast<std::int64_t>(std::floor(seconds * RATE + 0.5));
}

Chart track_chart(const BeatMap& map) {
  Chart chart;
  const auto* beats = chart_beats(map.id);
  // Returns a chart with no notes when the id has no list, the metre is not 4/4, or the bars do
  // not divide into whole four-bar loops.
  if (!beats || !is_4_4(map) || bars_of(map) % 4 != 0) return chart;
  // Four bars in seconds: 16 beats at 120 bpm make 8 s.
  chart.loop_s = 4 * map.beats_per_bar * 60.0 / map.bpm;
  // Times are measured from the start of the audio, offset included, and cover the first loop
  // only.
  for (double b : *beats) chart.note_times.push_back(map.offset_s + b * 60.0 / map.bpm);
  return chart;
}

std::optional<synth::Buffer> render_track(const BeatMap& map, std::string* error) {
  // `error` may be null; the caller then learns of the failure only from the empty result.
  auto fail = [&](std::string why) -> std::optional<synth::Buffer> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (!is_4_4(map)) return fail(strf("%s: só compasso 4/4", map.id.c_str()));
  const int bars = bars_of(map);
  // Rejected before allocating, because a negative offset would place hits at negative frames,
  // which Buffer drops.
  if (bars <= 0 || map.offset_s < 0.0) return fail(strf("%s: duração ou offset inválidos", map.id.c_str()));
  // The kick, the bass and the crash stay dry; the rest also sounds in the room.
  Buffer buf(RATE, track_frames(map), true);
  // Same length as the dry buffer, so mix_in covers the whole track, and also looping, so the
  // reverb tail wraps as the notes do.
  Buffer room(RATE, track_frames(map), true);
  Grid grid{map};
  // Seeding from the id gives each track its own noise and the same noise on every run. The
  // compose functions share this generator, so inserting one noisy hit alters all the noise after
  // it.
  Rng rng(hash64(map.id));
  if (map.id == "practice_loop_90") {
    // A minor: Am7, Fmaj7, Dm7, E7.
    compose_plain(buf, room, grid, bars,
                  {{{57, 60, 64, 67}, 33, 10}, {{57, 60, 64, 65}, 29, 11}, {{57, 60, 62, 65}, 38, 10},
                   {{56, 59, 62, 64}, 40, 10}},
                  rng);
  } else if (map.id == "practice_loop_95") {
    // D minor: Dm9, Bbmaj7, Gm7, A7.
    compose_plain(buf, room, grid, bars,
                  {{{53, 57, 60, 64}, 38, 10}, {{53, 57, 58, 62}, 34, 11}, {{53, 55, 58, 62}, 31, 10},
                   {{52, 55, 57, 61}, 33, 10}},
                  rng);
  } else if (map.id == "heat_sao_bento") {
    compose_funk(buf, room, grid, bars, rng);
  } else if (map.id == "final_freeze_frame") {
    compose_hard(buf, room, grid, bars, rng);
  } else {
    return fail(strf("%s: trilha desconhecida", map.id.c_str()));
  }
  // The room buffer goes in at full level first, then its reverb at 0.35 on top.
  buf.mix_in(room, 1.0);
  buf.mix_in(synth::reverb(room, 1.3, 0.35), 0.35);
  // Every track to the same loudness (about -15 dBFS RMS), peaks rounded off below full scale.
  buf.scale(0.16 / std::max(buf.rms(), 1e-9));
  // Clipping comes after scaling because its effect depends on level: before it, each track would
  // be squashed by a different amount. Quiet samples gain 0.85 / tanh(1), about 1.116, which lifts
  // the 0.16 RMS towards 0.18.
  buf.soft_clip(1.0, 0.85);
  return buf;
}

}  // namespace zel::make_audio
