/*
 * Renders drum, bass, chord and click sounds sample by sample. An instrument turns its times into
 * frames, builds per-sample decay factors, then runs one loop that adds oscillators or filtered
 * noise into the caller's Buffer at frame `at`, on top of what is already there. Noise instruments
 * draw from the Rng passed by reference, so the order and length of earlier sounds decide the
 * noise of later ones. The short game sounds at the end make their own buffer, fill it the same
 * way and are normalised last. The reverb reads one buffer and returns a new one holding just the
 * wet signal.
 */
#include "synth.hpp"

#include <algorithm>
#include <cmath>

#include "dmath.hpp"

namespace zel::synth {

namespace {

// Per-sample factor of an exponential decay with time constant tau seconds.
double decay_factor(double tau, int rate) { return dexp(-1.0 / (tau * rate)); }

// Maps a draw from 0..1 to -1..1. Each call uses one draw, so adding or removing a call shifts the
// noise of whatever is rendered afterwards with the same generator.
double noise(Rng& rng) { return rng.randf() * 2.0 - 1.0; }

// Adding 0.5 before the truncating cast rounds non-negative times to the nearest frame: 0.009 s at
// 44100 Hz is 396.9, so 397.
std::int64_t frames_of(double seconds, int rate) { return static_cast<std::int64_t>(seconds * rate + 0.5); }

// A short linear fade at the end of a sound of n frames, so nothing is cut with a click.
double tail_fade(std::int64_t i, std::int64_t n, int rate) {
  // The fade takes 10 ms, or a quarter of the sound if that is shorter. A 0.06 s click at 44100 Hz
  // has 2646 frames; a quarter is 661, so the 441 frames of 10 ms win.
  const std::int64_t fade = std::min<std::int64_t>(n / 4, rate / 100);
  // Sounds under four frames get a fade of zero, and the test keeps them from dividing by it. The
  // last frame is scaled by 1/fade, not by zero.
  return i >= n - fade && fade > 0 ? static_cast<double>(n - i) / fade : 1.0;
}

// Taking the floor, rather than subtracting 1, also brings back phases that moved more than one
// cycle.
double wrap01(double p) { return p - std::floor(p); }

}  // namespace

// Both channels start silent, which the instruments rely on because they only add. `frames` must
// not be negative: the cast to size_t would turn it into a huge allocation.
Buffer::Buffer(int rate, std::int64_t frames, bool looping)
    : _rate(rate), _frames(frames), _looping(looping), _l(static_cast<std::size_t>(frames), 0.0f),
      _r(static_cast<std::size_t>(frames), 0.0f) {}

void Buffer::scale(double factor) {
  for (std::size_t i = 0; i < _l.size(); ++i) {
    _l[i] = static_cast<float>(_l[i] * factor);
    _r[i] = static_cast<float>(_r[i] * factor);
  }
}

// Mixes over the shorter of the two lengths and never wraps, even into a looping buffer. The
// sample rates are not compared, so they must already agree.
void Buffer::mix_in(const Buffer& other, double gain) {
  const std::size_t n = std::min(_l.size(), other._l.size());
  for (std::size_t i = 0; i < n; ++i) {
    _l[i] = static_cast<float>(_l[i] + gain * other._l[i]);
    _r[i] = static_cast<float>(_r[i] + gain * other._r[i]);
  }
}

// Dividing by tanh(drive) makes an input of 1.0 land on `ceiling`, while quiet samples are
// multiplied by about norm * drive. `drive` must not be zero, or the norm divides by zero.
void Buffer::soft_clip(double drive, double ceiling) {
  const double norm = ceiling / dtanh(drive);
  for (std::size_t i = 0; i < _l.size(); ++i) {
    _l[i] = static_cast<float>(norm * dtanh(drive * _l[i]));
    _r[i] = static_cast<float>(norm * dtanh(drive * _r[i]));
  }
}

double Buffer::peak() const {
  double p = 0.0;
  for (std::size_t i = 0; i < _l.size(); ++i) p = std::max({p, std::fabs(double(_l[i])), std::fabs(double(_r[i]))});
  return p;
}

// Pools both channels into one figure, hence the division by twice the frame count. The sum is
// kept in double so that millions of small squares are not lost to float rounding. An empty buffer
// gives 0.
double Buffer::rms() const {
  double s = 0.0;
  for (std::size_t i = 0; i < _l.size(); ++i) s += double(_l[i]) * _l[i] + double(_r[i]) * _r[i];
  return _l.empty() ? 0.0 : std::sqrt(s / (2.0 * static_cast<double>(_l.size())));
}

// Frame i goes to 2i (left) and 2i + 1 (right).
std::vector<float> Buffer::interleaved() const {
  std::vector<float> out(2 * _l.size());
  for (std::size_t i = 0; i < _l.size(); ++i) {
    out[2 * i] = _l[i];
    out[2 * i + 1] = _r[i];
  }
  return out;
}

// Only the coefficients change here; the integrator state stays, so the cutoff can be swept while
// a note sounds. It must run before the first step(), because the default coefficients are zero
// and the low and band outputs would stay silent.
void Svf::set(double cutoff_hz, double q, int rate) {
  // The upper clamp stays below pi/2, where the cosine reaches zero and the tangent blows up. At
  // 44100 Hz it caps the cutoff near 20350 Hz.
  const double x = std::clamp(PI * cutoff_hz / rate, 1e-5, 1.45);
  const double g = dsin(x) / dcos(x);
  // The damping is 1/Q; the floor on q limits it to 20 and avoids a division by zero.
  _k = 1.0 / std::max(q, 0.05);
  _a1 = 1.0 / (1.0 + g * (g + _k));
  _a2 = g * _a1;
  _a3 = g * _a2;
}

// Solves both integrators for the current sample, then moves their states to 2v - state, the
// trapezoidal rule. The high-pass is what remains of the input after the damped band and the low
// output are removed, so band() and high() are valid only after this call.
double Svf::step(double x) {
  const double v3 = x - _ic2;
  const double v1 = _a1 * _ic1 + _a2 * v3;
  const double v2 = _ic2 + _a2 * _ic1 + _a3 * v3;
  _ic1 = 2.0 * v1 - _ic1;
  _ic2 = 2.0 * v2 - _ic2;
  _band = v1;
  _high = x - _k * v1 - v2;
  return v2;
}

namespace {

// A delay line feeding back through a one-pole low-pass, so the high end of each echo dies sooner
// than the low end.
class Comb {
 public:
  // The length must be at least 1, since step() takes the index modulo the buffer size.
  Comb(int length, double feedback, double damping)
      : _buf(static_cast<std::size_t>(length), 0.0), _fb(feedback), _damp(damping) {}
  double step(double x) {
    // The oldest sample is read before its slot is overwritten, which makes the delay exactly
    // `length` samples.
    const double out = _buf[_i];
    // Damping 0 passes the echo unchanged; values nearer 1 darken it more on each trip.
    _low = out * (1.0 - _damp) + _low * _damp;
    _buf[_i] = x + _low * _fb;
    _i = (_i + 1) % _buf.size();
    return out;
  }

 private:
  std::vector<double> _buf;
  double _fb, _damp, _low = 0.0;
  std::size_t _i = 0;
};

class Allpass {
 public:
  explicit Allpass(int length) : _buf(static_cast<std::size_t>(length), 0.0) {}
  // A single 1.0 comes out as -1 at once, then as 1, 0.5, 0.25 and so on, one every `length`
  // samples, which thickens the combs' echoes.
  double step(double x) {
    const double b = _buf[_i];
    _buf[_i] = x + b * 0.5;
    _i = (_i + 1) % _buf.size();
    return b - x;
  }

 private:
  std::vector<double> _buf;
  std::size_t _i = 0;
};

}  // namespace

Buffer reverb(const Buffer& in, double decay_s, double damping) {
  const int rate = in.rate();
  Buffer out(rate, in.frames(), in.looping());
  const int combs[4] = {1557, 1617, 1491, 1422};
  const int allpasses[2] = {556, 441};
  // Each side has its own filters, with delays 23 samples longer on the right at 44100 Hz, so the
  // two tails differ even for a mono input.
  for (int side = 0; side < 2; ++side) {
    std::vector<Comb> c;
    for (int len : combs) {
      // The delays are given for 44100 Hz and scaled to keep the same times at other rates.
      const int n = (len + side * 23) * rate / 44100;
      // 6.907755 is ln(1000), a 60 dB drop. Each comb gets the feedback that reaches it after
      // decay_s, whatever its length: 1557 samples with 1.3 s at 44100 Hz gives about 0.829.
      c.emplace_back(n, dexp(-6.907755 * n / (decay_s * rate)), damping);
    }
    std::vector<Allpass> a;
    for (int len : allpasses) a.emplace_back((len + side * 23) * rate / 44100);
    const int laps = in.looping() ? 2 : 1;
    // The filters are built outside this loop, so the second lap starts with the tail the first
    // one left in them. Creating them per lap would bring the seam back.
    for (int lap = 0; lap < laps; ++lap) {
      for (std::int64_t i = 0; i < in.frames(); ++i) {
        const double x = side == 0 ? in.left(i) : in.right(i);
        double y = 0.0;
        for (Comb& k : c) y += k.step(x);
        for (Allpass& k : a) y = k.step(y);
        // Only the final lap is written. The factor 0.25 averages the four combs.
        if (lap == laps - 1) out.add(i, side == 0 ? 0.25 * y : 0.0, side == 1 ? 0.25 * y : 0.0);
      }
    }
  }
  return out;
}

// The plain ramp jumps from 1 to -1 at the wrap; within one sample of it a quadratic correction
// rounds the jump, and both sides meet at 0. At phase 0 the ramp gives -1 and the correction adds
// 1. `dt` must stay under 0.5 so the two zones do not overlap.
double saw(double phase, double dt) {
  double s = 2.0 * phase - 1.0;
  if (phase < dt) {
    const double t = phase / dt;
    s -= t + t - t * t - 1.0;
  } else if (phase > 1.0 - dt) {
    const double t = (phase - 1.0) / dt;
    s -= t * t + t + t + 1.0;
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// Drums

void kick(Buffer& b, std::int64_t at, const KickTone& t, double gain, Rng& rng) {
  const int rate = b.rate();
  const std::int64_t n = frames_of(t.length_s, rate);
  const double sweep = decay_factor(t.sweep_s, rate);
  const double amp_decay = decay_factor(t.decay_s, rate);
  const double click_decay = decay_factor(0.0015, rate);
  // Dividing by tanh(drive) keeps a full-scale sample at 1.0, so drive changes the tone more than
  // the peak.
  const double drive_norm = t.drive > 1.0 ? dtanh(t.drive) : 1.0;
  // `dev` is the pitch still to fall. With the default tone it starts at 102 Hz, and after 35 ms
  // about 37.5 Hz is left, so the kick is then near 85.5 Hz.
  double dev = t.start_hz - t.end_hz, amp = 1.0, click = t.click, phase = 0.25, lp = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    const double f = t.end_hz + dev;
    // The cosine start puts the attack on the first sample.
    double s = dsin(TWO_PI * phase) * amp;
    // Noise is drawn for the whole length, even once the click has faded, so changing length_s
    // changes the noise of later sounds.
    const double c = noise(rng) * click;
    lp += 0.35 * (c - lp);
    s += lp;
    if (t.drive > 1.0) s = dtanh(s * t.drive) / drive_norm;
    b.add_mono(at + i, gain * s * tail_fade(i, n, rate));
    phase = wrap01(phase + f / rate);
    dev *= sweep;
    amp *= amp_decay;
    click *= click_decay;
  }
}

void snare(Buffer& b, std::int64_t at, const SnareTone& t, double gain, Rng& rng) {
  const int rate = b.rate();
  const std::int64_t n = frames_of(t.length_s, rate);
  const double body_decay = decay_factor(t.body_decay_s, rate);
  const double noise_decay = decay_factor(t.noise_decay_s, rate);
  // The wires: noise between the high-pass and about 9 kHz.
  Svf hp, lp;
  hp.set(t.noise_hp_hz, 0.7, rate);
  lp.set(9000.0, 0.7, rate);
  double body = t.body, nz = t.noise, p1 = 0.0, p2 = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    // The filter has to step before high() is read, or the wires would use the previous sample's
    // output.
    hp.step(noise(rng));
    const double wires = lp.step(hp.high());
    const double s = body * (dsin(TWO_PI * p1) + 0.45 * dsin(TWO_PI * p2)) + nz * wires * 1.4;
    b.add_mono(at + i, gain * s * tail_fade(i, n, rate));
    p1 = wrap01(p1 + t.body_hz / rate);
    p2 = wrap01(p2 + t.body_hz * 1.62 / rate);
    body *= body_decay;
    nz *= noise_decay;
  }
}

void clap(Buffer& b, std::int64_t at, double gain, Rng& rng) {
  const int rate = b.rate();
  const std::int64_t n = frames_of(0.3, rate);
  Svf bp;
  bp.set(1300.0, 1.2, rate);
  const double burst = decay_factor(0.004, rate);
  const double tail = decay_factor(0.09, rate);
  // Three bursts start at 0, 9 and 18 ms and the tail at 27 ms. Each burst has fallen to about a
  // tenth when the next one re-strikes the envelope.
  const std::int64_t gap = frames_of(0.009, rate);
  double tail_amp = 0.0;
  double env = 1.0;
  for (std::int64_t i = 0; i < n; ++i) {
    if (i == gap || i == 2 * gap) env = 0.85;
    if (i == 3 * gap) tail_amp = 0.75;
    bp.step(noise(rng));
    const double e = i < 3 * gap ? env : tail_amp;
    b.add_mono(at + i, gain * 2.2 * bp.band() * e * tail_fade(i, n, rate));
    env *= burst;
    tail_amp *= tail;
  }
}

void hat(Buffer& b, std::int64_t at, double decay_s, double gain, double pan, Rng& rng) {
  const int rate = b.rate();
  // Six time constants bring the level down to about 0.25 percent before the sound ends.
  const std::int64_t n = frames_of(decay_s * 6.0, rate);
  Svf hp;
  hp.set(7200.0, 0.8, rate);
  const double decay = decay_factor(decay_s, rate);
  double amp = 1.0;
  for (std::int64_t i = 0; i < n; ++i) {
    hp.step(noise(rng));
    b.add_mono(at + i, gain * hp.high() * amp * tail_fade(i, n, rate), pan);
    amp *= decay;
  }
}

void crash(Buffer& b, std::int64_t at, double gain, Rng& rng) {
  const int rate = b.rate();
  const std::int64_t n = frames_of(2.4, rate);
  Svf hl, hr;
  hl.set(4500.0, 0.7, rate);
  hr.set(4500.0, 0.7, rate);
  const double decay = decay_factor(0.7, rate);
  double amp = 1.0;
  for (std::int64_t i = 0; i < n; ++i) {
    // Left and right take separate draws, which makes the cymbal wide; sharing one would collapse
    // it to the centre.
    hl.step(noise(rng));
    hr.step(noise(rng));
    const double f = tail_fade(i, n, rate) * amp * gain;
    b.add(at + i, f * hl.high(), f * hr.high());
    amp *= decay;
  }
}

void tom(Buffer& b, std::int64_t at, double hz, double gain) {
  const int rate = b.rate();
  const std::int64_t n = frames_of(0.45, rate);
  const double sweep = decay_factor(0.05, rate);
  const double decay = decay_factor(0.16, rate);
  // The pitch starts at 1.6 times `hz` and falls to it: a 196 Hz tom begins near 314 Hz.
  double dev = hz * 0.6, amp = 1.0, phase = 0.25;
  for (std::int64_t i = 0; i < n; ++i) {
    b.add_mono(at + i, gain * dsin(TWO_PI * phase) * amp * tail_fade(i, n, rate));
    phase = wrap01(phase + (hz + dev) / rate);
    dev *= sweep;
    amp *= decay;
  }
}

void shaker(Buffer& b, std::int64_t at, double gain, double pan, Rng& rng) {
  const int rate = b.rate();
  const std::int64_t n = frames_of(0.12, rate);
  Svf bp;
  bp.set(6500.0, 1.5, rate);
  const double decay = decay_factor(0.03, rate);
  double amp = 1.0;
  for (std::int64_t i = 0; i < n; ++i) {
    bp.step(noise(rng));
    b.add_mono(at + i, gain * 1.5 * bp.band() * amp * tail_fade(i, n, rate), pan);
    amp *= decay;
  }
}

// ---------------------------------------------------------------------------------------------
// Bass, chords and pads

void bass(Buffer& b, std::int64_t at, std::int64_t length, double note, const BassTone& t, double gain) {
  const int rate = b.rate();
  const double hz = midi_hz(note);
  const double dt = hz / rate;
  const std::int64_t release = frames_of(t.release_s, rate);
  const std::int64_t attack = frames_of(0.002, rate);
  // The release is added after `length`, so the note rings past it and can overlap the next one.
  const std::int64_t n = length + release;
  const double env_decay = decay_factor(t.env_decay_s, rate);
  const double drive_norm = t.drive > 1.0 ? dtanh(t.drive) : 1.0;
  Svf lp;
  double env = t.env_hz, phase = 0.0, sub_phase = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    // Coefficients are refreshed every 16 samples to save the sine and cosine, while the envelope
    // itself decays on each sample.
    if (i % 16 == 0) lp.set(t.cutoff_hz + env, t.resonance, rate);
    double amp = 1.0;
    if (i < attack) amp = static_cast<double>(i + 1) / (attack + 1);
    // From `length` on, this replaces the attack value with a ramp from just under 1 down to
    // 1/(release + 1).
    if (i >= length) amp = static_cast<double>(n - i) / (release + 1);
    double s = lp.step(saw(phase, dt)) + t.sub * dsin(TWO_PI * sub_phase);
    if (t.drive > 1.0) s = dtanh(s * t.drive) / drive_norm;
    b.add_mono(at + i, gain * s * amp);
    phase = wrap01(phase + dt);
    sub_phase = wrap01(sub_phase + dt * 0.5);
    env *= env_decay;
  }
}

void stab(Buffer& b, std::int64_t at, const std::vector<double>& notes, const StabTone& t, double gain) {
  const int rate = b.rate();
  const std::int64_t n = frames_of(t.length_s, rate);
  // At least one frame, because the attack ramp divides by it.
  const std::int64_t attack = std::max<std::int64_t>(1, frames_of(t.attack_s, rate));
  const double decay = decay_factor(t.decay_s, rate);
  const double env_decay = decay_factor(t.env_decay_s, rate);
  const double detune = dexp2(t.detune_cents / 1200.0);
  struct Osc {
    double phase, dt, pan;
  };
  std::vector<Osc> osc;
  // Two voices per note, one tuned up and one down by detune_cents and panned to opposite sides.
  // The fixed starting phases need no random draws and stay below 1, as saw() requires, for up to
  // four notes: 0.57 + 0.33 = 0.90.
  for (std::size_t k = 0; k < notes.size(); ++k) {
    const double hz = midi_hz(notes[k]);
    osc.push_back({0.13 * static_cast<double>(k), hz * detune / rate, t.width});
    osc.push_back({0.57 + 0.11 * static_cast<double>(k), hz / detune / rate, -t.width});
  }
  Svf fl, fr;
  // Dividing by the square root of the voice count keeps chords of different sizes about equally
  // loud. `notes` must not be empty, or this divides by zero.
  const double voice_gain = gain / std::sqrt(static_cast<double>(osc.size()));
  double amp = 1.0, env = t.env_hz;
  for (std::int64_t i = 0; i < n; ++i) {
    if (i % 16 == 0) {
      fl.set(t.cutoff_hz + env, 0.9, rate);
      fr.set(t.cutoff_hz + env, 0.9, rate);
    }
    double l = 0.0, r = 0.0;
    for (Osc& o : osc) {
      double s = saw(o.phase, o.dt);
      // A saw minus the same saw half a cycle later is a square wave between -1 and 1; `square`
      // blends towards it.
      if (t.square > 0.0) s = (1.0 - t.square) * s + t.square * (s - saw(wrap01(o.phase + 0.5), o.dt));
      l += s * (o.pan > 0.0 ? 1.0 - o.pan : 1.0);
      r += s * (o.pan < 0.0 ? 1.0 + o.pan : 1.0);
      o.phase = wrap01(o.phase + o.dt);
    }
    const double a = (i < attack ? static_cast<double>(i + 1) / attack : 1.0) * amp * tail_fade(i, n, rate);
    b.add(at + i, voice_gain * a * fl.step(l), voice_gain * a * fr.step(r));
    // The decay waits for the attack to finish, so a slow attack still reaches full level.
    if (i >= attack) amp *= decay;
    env *= env_decay;
  }
}

void pad(Buffer& b, std::int64_t at, std::int64_t length, const std::vector<double>& notes, double gain, Rng& rng) {
  const int rate = b.rate();
  const std::int64_t attack = frames_of(0.02, rate);
  const std::int64_t release = frames_of(0.35, rate);
  const std::int64_t n = length + release;
  struct Osc {
    double phase, dt, pan;
  };
  std::vector<Osc> osc;
  const double cents[3] = {-9.0, 0.0, 9.0};
  for (double note : notes) {
    for (int k = 0; k < 3; ++k) {
      // Three voices per note at -9, 0 and +9 cents, panned -0.7, 0 and 0.7. Random phases keep
      // them from starting in step, at a cost of one draw per voice.
      osc.push_back({rng.randf(), midi_hz(note) * dexp2(cents[k] / 1200.0) / rate, 0.7 * (k - 1)});
    }
  }
  Svf fl, fr;
  fl.set(1500.0, 0.7, rate);
  fr.set(1500.0, 0.7, rate);
  const double voice_gain = gain / std::sqrt(static_cast<double>(osc.size()));
  const double swell = decay_factor(0.4, rate);
  double body = 0.45;  // a soft strike, then the pad swells to its level
  for (std::int64_t i = 0; i < n; ++i) {
    double l = 0.0, r = 0.0;
    for (Osc& o : osc) {
      const double s = saw(o.phase, o.dt);
      l += s * (o.pan > 0.0 ? 1.0 - o.pan : 1.0);
      r += s * (o.pan < 0.0 ? 1.0 + o.pan : 1.0);
      o.phase = wrap01(o.phase + o.dt);
    }
    // The level starts at 0.55 of full, before the attack ramp, and approaches 1 with a 0.4 s time
    // constant.
    double a = 1.0 - body;
    if (i < attack) a *= static_cast<double>(i + 1) / attack;
    if (i >= length) a *= static_cast<double>(n - i) / (release + 1);
    body *= swell;
    b.add(at + i, voice_gain * a * fl.step(l), voice_gain * a * fr.step(r));
  }
}

// ---------------------------------------------------------------------------------------------
// The game's sounds

namespace {

void normalise(Buffer& b, double peak) {
  const double p = b.peak();
  // A silent buffer is left as it is, since there is no peak to divide by.
  if (p <= 0.0) return;
  // The result is always non-looping, so this suits one-shot sounds only.
  Buffer scaled(b.rate(), b.frames(), false);
  for (std::int64_t i = 0; i < b.frames(); ++i) scaled.add(i, b.left(i) * peak / p, b.right(i) * peak / p);
  b = scaled;
}

Buffer tone_click(int rate, double length_s, const std::vector<std::pair<double, double>>& partials, double decay_s,
                  double peak) {
  const std::int64_t n = frames_of(length_s, rate);
  Buffer b(rate, n, false);
  const double decay = decay_factor(decay_s, rate);
  double amp = 1.0;
  for (std::int64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    double s = 0.0;
    // The quarter-cycle offset turns the sines into cosines, so all partials peak together on the
    // first sample. Their levels are only relative, because normalise() sets the final peak.
    for (const auto& [hz, level] : partials) s += level * dsin(TWO_PI * hz * t + PI / 2);
    b.add_mono(i, s * amp * tail_fade(i, n, rate));
    amp *= decay;
  }
  normalise(b, peak);
  return b;
}

}  // namespace

Buffer metronome_click(int rate) { return tone_click(rate, 0.06, {{1500.0, 1.0}, {3000.0, 0.18}}, 0.011, 0.6); }

// The partials sum to 1.67 on the first sample, which normalise() brings to 0.75, above the plain
// click's 0.6.
Buffer metronome_accent(int rate) {
  return tone_click(rate, 0.08, {{2400.0, 1.0}, {4800.0, 0.45}, {7200.0, 0.22}}, 0.014, 0.75);
}

Buffer freeze_hit(int rate, Rng& rng) {
  const std::int64_t n = frames_of(0.8, rate);
  Buffer b(rate, n, false);
  const KickTone thump{.start_hz = 120.0, .end_hz = 42.0, .sweep_s = 0.06, .decay_s = 0.22, .click = 0.15,
                       .drive = 1.6, .length_s = 0.8};
  // The kick takes its draws before the burst does, so swapping the two would change the noise in
  // both.
  kick(b, 0, thump, 1.0, rng);
  // The noise burst: a low-passed crunch and a short bright crack.
  Svf lp;
  lp.set(2600.0, 0.8, rate);
  const double crunch_decay = decay_factor(0.07, rate);
  const double crack_decay = decay_factor(0.012, rate);
  double crunch = 0.7, crack = 0.5;
  const std::int64_t burst = frames_of(0.4, rate);
  for (std::int64_t i = 0; i < burst; ++i) {
    // One noise sample feeds both layers: low-passed for the crunch, raw for the much shorter
    // crack.
    const double x = noise(rng);
    b.add_mono(i, (lp.step(x) * crunch + x * crack) * tail_fade(i, burst, rate));
    crunch *= crunch_decay;
    crack *= crack_decay;
  }
  normalise(b, 0.9);
  return b;
}

}  // namespace zel::synth
