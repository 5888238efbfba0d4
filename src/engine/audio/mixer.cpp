#include "engine/audio/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/console.hpp"
#include "core/strf.hpp"

namespace zel {

namespace {

Mixer* g_main = nullptr;

// Source frames a voice keeps decoded ahead of its position (stereo).
constexpr int WINDOW_FRAMES = 4096;

// Bits of a voice's state in a publication.
constexpr std::uint64_t STARTED = 1;

constexpr std::uint32_t slot_of(VoiceId id) { return static_cast<std::uint32_t>(id & 0xff); }
constexpr std::uint32_t gen_of(VoiceId id) { return static_cast<std::uint32_t>(id >> 8); }

}  // namespace

// One voice as the mix sees it. Made on the main thread, handed over through its slot's
// `incoming`, handed back through `retired` and freed on the main thread.
struct Mixer::Voice {
  std::uint32_t slot = 0;
  std::uint32_t gen = 0;
  std::unique_ptr<SoundStream> stream;
  // The sound's loop, taken when the voice started.
  bool loop = false;
  std::int64_t loop_begin = 0;
  std::int64_t loop_end = 0;
  std::int64_t sound_frames = 0;
  double step = 1.0;  // source frames per output frame
  // Decoded source frames: window[0] is source frame `win_start` (counted from the start of
  // play, running on past the loop end), `win_len` of them are filled.
  std::vector<float> window;
  std::int64_t win_start = 0;
  int win_len = 0;
  bool stream_done = false;
  std::int64_t end_index = std::numeric_limits<std::int64_t>::max();
  // Position: source frame `ipos` (same count as win_start) plus `frac`.
  std::int64_t ipos = 0;
  double frac = 0.0;
  float gain = 1.0f;  // the gain reached so far (ramps toward the slot's target)
  bool ended = false;
  bool broken = false;

  double sound_position() const {
    std::int64_t p = ipos;
    if (loop && p >= loop_end && loop_end > loop_begin) p = loop_begin + (p - loop_begin) % (loop_end - loop_begin);
    if (p >= sound_frames) return static_cast<double>(sound_frames);
    return static_cast<double>(p) + frac;
  }
};

Mixer::Mixer(const Clock& clock, int mix_rate)
    : _clock(clock), _rate(std::clamp(mix_rate, Sound::MIN_RATE, Sound::MAX_RATE)),
      _life(std::make_shared<Mixer*>(this)), _slots(new Slot[MAX_VOICES]) {}

Mixer::~Mixer() {
  if (g_main == this) g_main = nullptr;
  for (int i = 0; i < MAX_VOICES; ++i) {
    delete _active[i];
    delete _slots[i].incoming.exchange(nullptr);
    delete _slots[i].retired.exchange(nullptr);
  }
}

Mixer* Mixer::main() { return g_main; }
void Mixer::set_main(Mixer* mixer) { g_main = mixer; }

double Mixer::seconds_since_mix() const {
  if (_view.stamp < 0) return 0.0;
  return static_cast<double>(_clock.usec() - _view.stamp) / 1e6;
}

Mixer::Slot* Mixer::_slot_of(VoiceId id) const {
  if (id == 0) return nullptr;
  const std::uint32_t s = slot_of(id);
  if (s >= static_cast<std::uint32_t>(MAX_VOICES)) return nullptr;
  Slot& slot = _slots[s];
  if (slot.state == SlotState::free || slot.gen != gen_of(id)) return nullptr;
  return &slot;
}

VoiceId Mixer::play(const SoundPtr& sound, double gain, double from_s, bool paused) {
  if (!sound || sound->frame_count() <= 0) return 0;
  int free_slot = -1;
  for (int i = 0; i < MAX_VOICES; ++i) {
    if (_slots[i].state == SlotState::free) {
      free_slot = i;
      break;
    }
  }
  if (free_slot < 0) {
    console::warn(strf("Mixer: todas as %d vozes em uso; %s não toca", MAX_VOICES, sound->name().c_str()));
    return 0;
  }
  const double from_frames = std::isfinite(from_s) ? std::max(0.0, from_s) * sound->rate() : 0.0;
  const auto from = static_cast<std::int64_t>(std::min(from_frames, 9.0e18));
  auto stream = sound->open(from);
  if (!stream) {
    console::warn(strf("Mixer: não foi possível tocar %s", sound->name().c_str()));
    return 0;
  }
  const bool looping = sound->loop() && sound->loop_end() > sound->loop_begin();
  auto* v = new Voice;
  v->slot = static_cast<std::uint32_t>(free_slot);
  v->gen = _next_gen;
  _next_gen = (_next_gen + 1) & 0xffffffu;
  if (_next_gen == 0) _next_gen = 1;
  v->stream = std::move(stream);
  v->loop = looping;
  v->loop_begin = sound->loop_begin();
  v->loop_end = sound->loop_end();
  v->sound_frames = sound->frame_count();
  v->step = static_cast<double>(sound->rate()) / _rate;
  v->window.assign(2 * WINDOW_FRAMES, 0.0f);
  // The window starts one (silent) frame before the first, for the interpolation.
  const std::int64_t start = sound->wrap_frame(from, looping);
  v->ipos = start;
  v->win_start = start - 1;
  v->win_len = 1;

  Slot& slot = _slots[free_slot];
  slot.state = SlotState::live;
  slot.gen = v->gen;
  slot.sound = sound;
  slot.start_frames = static_cast<double>(start);
  slot.paused = paused;
  slot.gain.store(static_cast<float>(std::isfinite(gain) ? std::max(gain, 0.0) : 0.0), std::memory_order_relaxed);
  slot.pause.store(paused, std::memory_order_relaxed);
  slot.stop.store(false, std::memory_order_relaxed);
  slot.incoming.store(v, std::memory_order_release);
  return (static_cast<VoiceId>(v->gen) << 8) | static_cast<VoiceId>(free_slot);
}

void Mixer::stop(VoiceId id) {
  Slot* slot = _slot_of(id);
  if (!slot || slot->state != SlotState::live) return;
  if (Voice* never_mixed = slot->incoming.exchange(nullptr, std::memory_order_acq_rel)) {
    delete never_mixed;
    slot->state = SlotState::free;
    slot->sound.reset();
    return;
  }
  slot->stop.store(true, std::memory_order_release);
  slot->state = SlotState::stopped;
}

void Mixer::set_gain(VoiceId id, double gain) {
  Slot* slot = _slot_of(id);
  if (!slot || slot->state != SlotState::live) return;
  slot->gain.store(static_cast<float>(std::isfinite(gain) ? std::max(gain, 0.0) : 0.0), std::memory_order_relaxed);
}

void Mixer::set_paused(VoiceId id, bool paused) {
  Slot* slot = _slot_of(id);
  if (!slot || slot->state != SlotState::live) return;
  slot->paused = paused;
  slot->pause.store(paused, std::memory_order_relaxed);
}

bool Mixer::is_live(VoiceId id) const {
  const Slot* slot = _slot_of(id);
  return slot && slot->state == SlotState::live;
}

bool Mixer::is_paused(VoiceId id) const {
  const Slot* slot = _slot_of(id);
  return slot && slot->state == SlotState::live && slot->paused;
}

double Mixer::position_frames(VoiceId id) const {
  const Slot* slot = _slot_of(id);
  if (!slot || slot->state != SlotState::live) return 0.0;
  const ViewVoice& v = _view.voices[slot_of(id)];
  if (v.gen == slot->gen && (v.state & STARTED)) return v.position;
  return slot->start_frames;
}

double Mixer::position_s(VoiceId id) const {
  const Slot* slot = _slot_of(id);
  if (!slot || slot->state != SlotState::live) return 0.0;
  return position_frames(id) / slot->sound->rate();
}

int Mixer::live_voices() const {
  int n = 0;
  for (int i = 0; i < MAX_VOICES; ++i) n += _slots[i].state == SlotState::live ? 1 : 0;
  return n;
}

void Mixer::set_master_gain_db(double db) {
  _master_db = std::isfinite(db) ? db : 0.0;
  _master_target.store(_master_muted ? 0.0f : static_cast<float>(db_to_gain(_master_db)), std::memory_order_relaxed);
}

void Mixer::set_master_muted(bool muted) {
  _master_muted = muted;
  set_master_gain_db(_master_db);
}

void Mixer::refresh() {
  View fresh;
  if (_read_publication(fresh)) _view = fresh;
  std::vector<VoiceId> ended;
  for (int i = 0; i < MAX_VOICES; ++i) {
    Slot& slot = _slots[i];
    Voice* done = slot.retired.exchange(nullptr, std::memory_order_acquire);
    if (!done) continue;
    if (done->broken) {
      console::warn(strf("Mixer: %s está danificado; tocado até o ponto da falha",
                         slot.sound ? slot.sound->name().c_str() : "?"));
    }
    if (slot.state == SlotState::live && done->ended) {
      ended.push_back((static_cast<VoiceId>(slot.gen) << 8) | static_cast<VoiceId>(i));
    }
    delete done;
    slot.state = SlotState::free;
    slot.sound.reset();
  }
  for (VoiceId id : ended) voice_ended.emit(id);
}

// ---------------------------------------------------------------------------------------------
// The mix

void Mixer::_render(Voice& v, float* out, int frames) {
  const Slot& slot = _slots[v.slot];
  const bool stopping = slot.stop.load(std::memory_order_acquire);
  const float target = stopping || slot.pause.load(std::memory_order_relaxed) ? 0.0f
                                                                              : slot.gain.load(std::memory_order_relaxed);
  float g = v.gain;
  if (g == 0.0f && target == 0.0f) return;  // held (paused), or faded out
  const float dg = (target - g) / static_cast<float>(frames);

  int done = 0;
  while (done < frames && !v.ended) {
    // Keep the window from the frame before the position.
    const std::int64_t drop = v.ipos - 1 - v.win_start;
    if (drop > 0) {
      const int d = static_cast<int>(std::min<std::int64_t>(drop, v.win_len));
      std::memmove(v.window.data(), v.window.data() + 2 * d, sizeof(float) * 2 * (v.win_len - d));
      v.win_len -= d;
      v.win_start += drop;
      if (v.win_len == 0) v.win_start = v.ipos - 1;
      if (v.stream_done) {
        std::memset(v.window.data() + 2 * v.win_len, 0, sizeof(float) * 2 * (WINDOW_FRAMES - v.win_len));
        v.win_len = WINDOW_FRAMES;
      }
    }
    if (!v.stream_done && v.win_len < WINDOW_FRAMES) {
      const int want = WINDOW_FRAMES - v.win_len;
      const int got = v.stream->read(v.window.data() + 2 * v.win_len, want);
      v.win_len += std::max(got, 0);
      if (got < want) {
        v.stream_done = true;
        v.broken = v.stream->broken();
        v.end_index = v.win_start + v.win_len;
        std::memset(v.window.data() + 2 * v.win_len, 0, sizeof(float) * 2 * (WINDOW_FRAMES - v.win_len));
        v.win_len = WINDOW_FRAMES;
      }
    }
    // Output frames whose four source frames all lie in the window.
    const double room = static_cast<double>(WINDOW_FRAMES - 4) - v.frac;
    const int fit = static_cast<int>(std::floor(room / v.step)) + 1;
    const int n = std::max(1, std::min(frames - done, fit));
    float* o = out + 2 * done;
    const float* w = v.window.data();
    int k = 0;
    if (v.step == 1.0 && v.frac == 0.0) {
      const std::int64_t avail = std::min<std::int64_t>(n, v.end_index - v.ipos);
      const float* s = w + 2 * (v.ipos - v.win_start);
      for (; k < avail; ++k) {
        o[2 * k] += g * s[2 * k];
        o[2 * k + 1] += g * s[2 * k + 1];
        g += dg;
      }
      v.ipos += k;
      if (k < n) v.ended = true;
    } else {
      for (; k < n; ++k) {
        if (v.ipos >= v.end_index) {
          v.ended = true;
          break;
        }
        const float* s = w + 2 * (v.ipos - v.win_start - 1);
        const float t = static_cast<float>(v.frac);
        for (int c = 0; c < 2; ++c) {
          const float s0 = s[c], s1 = s[2 + c], s2 = s[4 + c], s3 = s[6 + c];
          const float y =
              s1 + 0.5f * t * (s2 - s0 + t * (2.0f * s0 - 5.0f * s1 + 4.0f * s2 - s3 + t * (3.0f * (s1 - s2) + s3 - s0)));
          o[2 * k + c] += g * y;
        }
        g += dg;
        v.frac += v.step;
        const auto adv = static_cast<std::int64_t>(v.frac);
        v.ipos += adv;
        v.frac -= static_cast<double>(adv);
      }
    }
    done += k;
    if (v.ipos >= v.end_index) v.ended = true;
  }
  v.gain = target;
}

void Mixer::mix(float* out, int frames, std::int64_t stamp_usec) {
  if (frames > 0) {
    std::memset(out, 0, sizeof(float) * 2 * static_cast<std::size_t>(frames));
    for (int i = 0; i < MAX_VOICES; ++i) {
      Slot& slot = _slots[i];
      if (Voice* in = slot.incoming.exchange(nullptr, std::memory_order_acq_rel)) {
        delete _active[i];  // cannot happen: a slot is reused only once its voice came back
        in->gain = slot.stop.load(std::memory_order_relaxed) || slot.pause.load(std::memory_order_relaxed)
                       ? 0.0f
                       : slot.gain.load(std::memory_order_relaxed);
        _active[i] = in;
      }
      Voice* v = _active[i];
      if (!v) continue;
      _render(*v, out, frames);
      const bool faded_out = slot.stop.load(std::memory_order_relaxed) && v->gain == 0.0f;
      if (v->ended || faded_out) {
        _active[i] = nullptr;
        slot.retired.store(v, std::memory_order_release);
      }
    }
    const float target = _master_target.load(std::memory_order_relaxed);
    float m = _master_gain;
    const float dm = (target - m) / static_cast<float>(frames);
    for (int k = 0; k < 2 * frames; k += 2) {
      out[k] = std::clamp(out[k] * m, -1.0f, 1.0f);
      out[k + 1] = std::clamp(out[k + 1] * m, -1.0f, 1.0f);
      m += dm;
    }
    _master_gain = target;
    _frames_mixed += frames;
  }
  _publish(stamp_usec);
}

void Mixer::_publish(std::int64_t stamp) {
  const std::uint64_t next = _version.load(std::memory_order_relaxed) + 1;
  Publication& p = _pub[next & 1];
  const std::uint64_t s = p.seq.load(std::memory_order_relaxed);
  p.seq.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  p.stamp.store(stamp, std::memory_order_relaxed);
  p.frames.store(_frames_mixed, std::memory_order_relaxed);
  for (int i = 0; i < MAX_VOICES; ++i) {
    const Voice* v = _active[i];
    if (v) {
      p.voices[i].gen_state.store((static_cast<std::uint64_t>(v->gen) << 8) | STARTED, std::memory_order_relaxed);
      p.voices[i].position.store(v->sound_position(), std::memory_order_relaxed);
    } else {
      p.voices[i].gen_state.store(0, std::memory_order_relaxed);
    }
  }
  p.seq.store(s + 2, std::memory_order_release);
  _version.store(next, std::memory_order_release);
}

bool Mixer::_read_publication(View& out) const {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::uint64_t version = _version.load(std::memory_order_acquire);
    if (version == 0) return false;
    const Publication& p = _pub[version & 1];
    const std::uint64_t s1 = p.seq.load(std::memory_order_acquire);
    if (s1 & 1) continue;
    out.stamp = p.stamp.load(std::memory_order_relaxed);
    out.frames = p.frames.load(std::memory_order_relaxed);
    for (int i = 0; i < MAX_VOICES; ++i) {
      const std::uint64_t gs = p.voices[i].gen_state.load(std::memory_order_relaxed);
      out.voices[i].gen = static_cast<std::uint32_t>(gs >> 8);
      out.voices[i].state = static_cast<std::uint8_t>(gs & 0xff);
      out.voices[i].position = p.voices[i].position.load(std::memory_order_relaxed);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    if (p.seq.load(std::memory_order_relaxed) == s1) return true;
  }
  return false;
}

}  // namespace zel
