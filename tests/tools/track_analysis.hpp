#pragma once
// Listening to a decoded track the way the tests need: where its hits start.
//
// The rise at time t is the energy of the millisecond after t over the mean energy of the ten
// milliseconds before it. A hit makes the rise peak where its attack begins (earlier the
// millisecond holds only part of the attack, later the history already holds it); the codec's
// faint pre-echo a few milliseconds before an attack only lifts the history a little. An onset
// is a peak of the rise of at least `jump` that is the highest within `spacing_s` on both sides;
// its time is the first millisecond (its middle) that both rises by `jump` and comes within
// 10 dB of the hit's loudest, so neither the codec's pre-echo nor a loud sound before the hit
// moves it.
// The signal above 3 kHz is listened to as well (a fourth-order high-pass), which brings out the
// clicks and noise bursts of the drums over a loud bass. The track is a loop, so its start is compared with its end.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zel::test {

struct OnsetOptions {
  int rate = 48000;
  double hop_s = 0.00025;
  double window_s = 0.001;
  double history_s = 0.01;
  double jump = 4.0;
  double spacing_s = 0.02;
  double floor_db = -45.0;       // windows quieter than this never count
  double high_floor_db = -75.0;  // the same above high_hz
  double high_hz = 3000.0;
};

namespace detail {

// Two passes of a second-order Butterworth high-pass; the loop is run twice so the filter has
// settled when its output is kept.
inline std::vector<double> high_pass(const std::vector<double>& x, double hz, int rate) {
  const double w = std::tan(M_PI * hz / rate);
  const double q = 1.0 / std::sqrt(2.0);
  const double norm = 1.0 / (1.0 + w / q + w * w);
  const double b0 = norm, b1 = -2.0 * norm, b2 = norm;
  const double a1 = 2.0 * (w * w - 1.0) * norm, a2 = (1.0 - w / q + w * w) * norm;
  std::vector<double> y = x;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<double> in = y;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int lap = 0; lap < 2; ++lap) {
      for (std::size_t i = 0; i < in.size(); ++i) {
        const double out = b0 * in[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = in[i];
        y2 = y1;
        y1 = out;
        if (lap == 1) y[i] = out;
      }
    }
  }
  return y;
}

inline std::vector<double> rise(const std::vector<double>& x, const OnsetOptions& o, std::vector<double>* energy) {
  const std::size_t n = x.size();
  // Prefix sums over the loop taken twice, so windows may reach back across the start.
  std::vector<double> prefix(2 * n + 1, 0.0);
  for (std::size_t i = 0; i < 2 * n; ++i) prefix[i + 1] = prefix[i] + x[i % n] * x[i % n];
  const auto hop = static_cast<std::size_t>(o.hop_s * o.rate + 0.5);
  const auto win = static_cast<std::size_t>(o.window_s * o.rate + 0.5);
  const auto hist = static_cast<std::size_t>(o.history_s * o.rate + 0.5);
  std::vector<double> out;
  for (std::size_t t = 0; t < n; t += hop) {
    const std::size_t at = t + n;  // index in the doubled loop
    const double now = (prefix[std::min(at + win, 2 * n)] - prefix[at]) / static_cast<double>(win);
    const double before = (prefix[at] - prefix[at - hist]) / static_cast<double>(hist);
    out.push_back((now + 1e-12) / (before + 1e-12));
    if (energy) energy->push_back(now);
  }
  return out;
}

}  // namespace detail

// Onset times in seconds, ascending; `stereo` is interleaved.
inline std::vector<double> onsets(const std::vector<float>& stereo, const OnsetOptions& o = {}) {
  const std::size_t frames = stereo.size() / 2;
  std::vector<double> mono(frames);
  for (std::size_t i = 0; i < frames; ++i) mono[i] = 0.5 * (stereo[2 * i] + stereo[2 * i + 1]);
  const std::vector<double> high = detail::high_pass(mono, o.high_hz, o.rate);
  std::vector<double> energy, high_energy;
  const std::vector<double> a = detail::rise(mono, o, &energy);
  const std::vector<double> b = detail::rise(high, o, &high_energy);
  const double hop = static_cast<double>(static_cast<std::size_t>(o.hop_s * o.rate + 0.5)) / o.rate;
  const auto reach = static_cast<std::ptrdiff_t>(o.spacing_s / hop + 0.5);
  const auto before = static_cast<std::ptrdiff_t>(0.005 / hop + 0.5);
  const auto after = static_cast<std::ptrdiff_t>(0.01 / hop + 0.5);
  const auto m = static_cast<std::ptrdiff_t>(a.size());
  auto at = [m](const std::vector<double>& v, std::ptrdiff_t j) { return v[static_cast<std::size_t>((j + m) % m)]; };
  std::vector<double> out;
  for (int channel = 0; channel < 2; ++channel) {
    std::vector<double> r = channel == 0 ? a : b;
    const std::vector<double>& e = channel == 0 ? energy : high_energy;
    const double floor = std::pow(10.0, (channel == 0 ? o.floor_db : o.high_floor_db) / 10.0);
    // Quiet windows never count, nor mask a later peak.
    for (std::size_t j = 0; j < r.size(); ++j) {
      if (e[j] < floor) r[j] = 0.0;
    }
    for (std::ptrdiff_t j = 0; j < m; ++j) {
      const double v = r[static_cast<std::size_t>(j)];
      if (v < o.jump) continue;
      bool peak = true;
      for (std::ptrdiff_t k = -reach; k <= reach && peak; ++k) {
        const double w = at(r, j + k);
        peak = k == 0 || (k < 0 ? w < v : w <= v);
      }
      if (!peak) continue;
      double loudest = 0.0;
      for (std::ptrdiff_t k = -before; k <= after; ++k) loudest = std::max(loudest, at(e, j + k));
      std::ptrdiff_t first = j - before;
      while (first < j + after && (at(e, first) < 0.1 * loudest || at(r, first) < o.jump)) ++first;
      const double t = static_cast<double>(first) * hop + o.window_s / 2;
      const double loop = static_cast<double>(m) * hop;
      out.push_back(std::fmod(t + loop, loop));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The onset nearest to t (seconds), as its distance t_onset − t; a huge value when none.
inline double nearest_onset(const std::vector<double>& onsets, double t) {
  auto it = std::lower_bound(onsets.begin(), onsets.end(), t);
  double best = 1e9;
  if (it != onsets.end()) best = *it - t;
  if (it != onsets.begin() && std::fabs(*(it - 1) - t) < std::fabs(best)) best = *(it - 1) - t;
  return best;
}

}  // namespace zel::test
