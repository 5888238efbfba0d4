#pragma once
// The generator's instruments: drums, bass, chord stabs, pads and the game's short sounds,
// rendered into a stereo buffer. Every sound starts exactly at the frame it is given (its first
// sample carries its attack), so the tracks' hits sit on the beat grid to the sample.
//
// A looping buffer wraps what runs past its end onto its start, so a track's last notes ring
// on into its first bar and the loop has no seam. Noise comes from src/core's seeded generator
// and all math from dmath.hpp: the same input gives the same samples on every build.
#include <cstdint>
#include <vector>

#include "core/rng.hpp"

namespace zel::synth {

class Buffer {
 public:
  Buffer(int rate, std::int64_t frames, bool looping);
  int rate() const { return _rate; }
  std::int64_t frames() const { return _frames; }
  bool looping() const { return _looping; }
  // Adds a stereo sample at frame i (wrapped when looping, dropped past the end otherwise).
  void add(std::int64_t i, double left, double right) {
    if (i < 0) return;
    if (i >= _frames) {
      if (!_looping) return;
      i %= _frames;
    }
    _l[static_cast<std::size_t>(i)] += static_cast<float>(left);
    _r[static_cast<std::size_t>(i)] += static_cast<float>(right);
  }
  // A mono sample placed by pan: -1 left, 0 centre (full on both sides), +1 right.
  void add_mono(std::int64_t i, double v, double pan = 0.0) {
    add(i, v * (pan > 0.0 ? 1.0 - pan : 1.0), v * (pan < 0.0 ? 1.0 + pan : 1.0));
  }
  float left(std::int64_t i) const { return _l[static_cast<std::size_t>(i)]; }
  float right(std::int64_t i) const { return _r[static_cast<std::size_t>(i)]; }
  void scale(double factor);
  // Adds another buffer of the same length, scaled.
  void mix_in(const Buffer& other, double gain);
  // Soft-clips every sample (tanh) so the peak stays below `ceiling`.
  void soft_clip(double drive, double ceiling);
  double peak() const;
  double rms() const;
  // Interleaved stereo.
  std::vector<float> interleaved() const;

 private:
  int _rate;
  std::int64_t _frames;
  bool _looping;
  std::vector<float> _l, _r;
};

// A two-pole state-variable filter (topology-preserving form).
class Svf {
 public:
  void set(double cutoff_hz, double q, int rate);
  // Returns the low-pass output; band() and high() read the same step's other outputs.
  double step(double x);
  double band() const { return _band; }
  double high() const { return _high; }

 private:
  double _a1 = 0, _a2 = 0, _a3 = 0, _k = 1;
  double _ic1 = 0, _ic2 = 0, _band = 0, _high = 0;
};

// A room: the wet signal of a small reverb (parallel damped combs into all-passes, per side)
// with the given decay time (to -60 dB). A looping buffer's tail wraps onto its start: the
// reverb runs over the loop twice and keeps the second, settled pass.
Buffer reverb(const Buffer& in, double decay_s, double damping);

// A band-limited sawtooth (PolyBLEP) of phase in [0, 1) stepping by dt a sample.
double saw(double phase, double dt);

struct KickTone {
  double start_hz = 150.0;
  double end_hz = 48.0;
  double sweep_s = 0.035;  // time constant of the pitch drop
  double decay_s = 0.28;
  double click = 0.25;     // level of the attack click
  double drive = 1.0;      // > 1 saturates (harder kicks)
  double length_s = 0.5;
};

struct SnareTone {
  double body_hz = 185.0;
  double body_decay_s = 0.07;
  double noise_decay_s = 0.09;
  double noise_hp_hz = 1200.0;
  double body = 0.55;
  double noise = 0.6;
  double length_s = 0.3;
};

struct BassTone {
  double cutoff_hz = 420.0;   // resting cutoff
  double env_hz = 900.0;      // added at the attack, decaying
  double env_decay_s = 0.09;
  double resonance = 1.6;     // filter Q
  double sub = 0.35;          // sine an octave below
  double drive = 1.0;
  double release_s = 0.03;
};

struct StabTone {
  double cutoff_hz = 2400.0;
  double env_hz = 2500.0;
  double env_decay_s = 0.08;
  double decay_s = 0.18;      // amplitude time constant
  double detune_cents = 8.0;
  double square = 0.0;        // 0 saw, 1 square
  double attack_s = 0.002;
  double length_s = 0.4;
  double width = 0.6;         // stereo spread of the detuned voices
};

void kick(Buffer& b, std::int64_t at, const KickTone& t, double gain, Rng& rng);
void snare(Buffer& b, std::int64_t at, const SnareTone& t, double gain, Rng& rng);
void clap(Buffer& b, std::int64_t at, double gain, Rng& rng);
// Hi-hat: high-passed noise, decaying with decay_s (closed about 0.03, open about 0.2).
void hat(Buffer& b, std::int64_t at, double decay_s, double gain, double pan, Rng& rng);
void crash(Buffer& b, std::int64_t at, double gain, Rng& rng);
void tom(Buffer& b, std::int64_t at, double hz, double gain);
void shaker(Buffer& b, std::int64_t at, double gain, double pan, Rng& rng);
// A bass note of `length` frames on MIDI note `note`.
void bass(Buffer& b, std::int64_t at, std::int64_t length, double note, const BassTone& t, double gain);
// A chord (MIDI notes) struck at `at`.
void stab(Buffer& b, std::int64_t at, const std::vector<double>& notes, const StabTone& t, double gain);
// A soft sustained chord of `length` frames.
void pad(Buffer& b, std::int64_t at, std::int64_t length, const std::vector<double>& notes, double gain, Rng& rng);

// The game's short sounds, each in a buffer of its own length (mono content on both sides).
Buffer metronome_click(int rate);
Buffer metronome_accent(int rate);
Buffer freeze_hit(int rate, Rng& rng);

}  // namespace zel::synth
