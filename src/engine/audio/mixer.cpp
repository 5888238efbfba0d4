/*
 * Mixes up to 64 voices into one stereo buffer on the audio side while the main thread starts,
 * steers and frees them. A voice makes a round trip: play() builds it and leaves it in its slot's
 * `incoming`, mix() takes it into `_active` and renders it, and once it has ended or faded out it
 * goes into `retired` for refresh() to delete. The slot counts as taken until that last step.
 * Commands go one way through the slot's atomics, and positions come back through _publish() and
 * _read_publication(). Readings on the main thread therefore change only when refresh() runs.
 */
#include "engine/audio/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/console.hpp"
#include "core/strf.hpp"

namespace zel {

namespace {

// Not atomic and not owning: it is set by set_main() and cleared by the destructor of the mixer it
// points to.
Mixer* g_main = nullptr;

// Source frames a voice keeps decoded ahead of its position (stereo).
constexpr int WINDOW_FRAMES = 4096;

// Bits of a voice's state in a publication.
constexpr std::uint64_t STARTED = 1;

// An id is the generation shifted left by 8 plus the slot index, so generation 3 in slot 5 gives 3
// * 256 + 5 = 773. Generations start at 1, so no voice gets id 0.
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
  // Source frames per output frame, in 32.32 fixed point (exact for equal rates).
  std::uint64_t step_fp = std::uint64_t{1} << 32;
  // The same ratio as step_fp, rounded down the same way. It sizes the batches, while step_fp
  // moves the position.
  double step = 1.0;
  // Decoded source frames: window[0] is source frame `win_start` (counted from the start of
  // play, running on past the loop end), `win_len` of them are filled.
  std::vector<float> window;
  std::int64_t win_start = 0;
  int win_len = 0;
  bool stream_done = false;
  // One past the last real source frame, in the same running count as ipos. It stays at the
  // maximum until the stream returns a short read.
  std::int64_t end_index = std::numeric_limits<std::int64_t>::max();
  // Position: source frame `ipos` (same count as win_start) plus frac_fp / 2^32.
  std::int64_t ipos = 0;
  std::uint32_t frac_fp = 0;
  double frac() const { return static_cast<double>(frac_fp) * (1.0 / 4294967296.0); }
  float gain = 1.0f;  // the gain reached so far (ramps toward the slot's target)
  bool ended = false;
  bool broken = false;

  // Folds the running count back into the sound's own frames. With a loop from 1000 to 5000, ipos
  // 5500 reads as 1000 + 4500 % 4000 = 1500. A voice that does not loop stops at sound_frames,
  // even if its last step went past it.
  double sound_position() const {
    std::int64_t p = ipos;
    if (loop && p >= loop_end && loop_end > loop_begin) p = loop_begin + (p - loop_begin) % (loop_end - loop_begin);
    if (p >= sound_frames) return static_cast<double>(sound_frames);
    return static_cast<double>(p) + frac();
  }
};

Mixer::Mixer(const Clock& clock, int mix_rate)
    : _clock(clock), _rate(std::clamp(mix_rate, Sound::MIN_RATE, Sound::MAX_RATE)),
      _life(std::make_shared<Mixer*>(this)), _slots(new Slot[MAX_VOICES]) {}

// A voice can sit in any of three places (active, incoming or retired), so all three are emptied.
// The output must have stopped calling mix() by now, since these deletes do not wait for it.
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

// A stopped slot still resolves here until refresh() frees it, so the callers check for
// SlotState::live themselves. The range check matters because 8 bits can name slot 255 while the
// array ends at 63.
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
  // Stopped voices that are still fading, or not yet collected by refresh(), occupy their slots
  // and count toward the limit.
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
  // The cap keeps the cast within int64, whose maximum is about 9.22e18. A start that is not
  // finite has already become 0.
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
  // Generations use 24 bits and skip 0 when they wrap, because a published gen_state of 0 means
  // that the slot has no voice.
  _next_gen = (_next_gen + 1) & 0xffffffu;
  if (_next_gen == 0) _next_gen = 1;
  v->stream = std::move(stream);
  v->loop = looping;
  v->loop_begin = sound->loop_begin();
  v->loop_end = sound->loop_end();
  v->sound_frames = sound->frame_count();
  // Truncated fixed point: a 44100 Hz sound in a 48000 Hz mix gives 0.91875 source frames per
  // output frame, stored as 3946001203. Equal rates give exactly 1 << 32, which _render() tests
  // for to take its shorter path.
  v->step_fp = (static_cast<std::uint64_t>(sound->rate()) << 32) / static_cast<std::uint64_t>(_rate);
  v->step = static_cast<double>(v->step_fp) * (1.0 / 4294967296.0);
  // The whole window is allocated here on the main thread, so that mix() has nothing to allocate.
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
  // The previous voice in this slot may have been stopped, and its flag would silence and retire
  // the new one.
  slot.stop.store(false, std::memory_order_relaxed);
  // This store comes last and with release order: when mix() takes the pointer, it also sees the
  // voice's contents and the gain, pause and stop values written above.
  slot.incoming.store(v, std::memory_order_release);
  return (static_cast<VoiceId>(v->gen) << 8) | static_cast<VoiceId>(free_slot);
}

void Mixer::stop(VoiceId id) {
  Slot* slot = _slot_of(id);
  if (!slot || slot->state != SlotState::live) return;
  // The exchange settles the race with mix(). If the pointer comes back, the mix never saw the
  // voice and the slot is free at once; if null comes back, the mix owns the voice and has to fade
  // it out and return it.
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
  // The view may still describe the slot's previous voice, or none, when play() ran after the last
  // refresh. The generations then differ and the voice reads its start.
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
  // While muted, only the target is held at 0; the decibel value is kept, so
  // set_master_muted(false) can bring it back through this same line.
  _master_target.store(_master_muted ? 0.0f : static_cast<float>(db_to_gain(_master_db)), std::memory_order_relaxed);
}

void Mixer::set_master_muted(bool muted) {
  _master_muted = muted;
  set_master_gain_db(_master_db);
}

void Mixer::refresh() {
  View fresh;
  // Reading the publication before collecting the voices matters. mix() retires a voice before it
  // publishes without it, so the loop below is sure to find any voice this view has lost. In the
  // other order a slot could stay live with no published position, and its reading would jump back
  // to the start. If no complete publication is read, the old view stays.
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
    // A voice that was stopped but reached its end during the fade is not reported, because its
    // slot is no longer live.
    if (slot.state == SlotState::live && done->ended) {
      ended.push_back((static_cast<VoiceId>(slot.gen) << 8) | static_cast<VoiceId>(i));
    }
    delete done;
    slot.state = SlotState::free;
    slot.sound.reset();
  }
  // Signals go out only after every slot has been settled, so a handler that calls play() or
  // stop() does not change the table in the middle of the loop, and can already reuse the freed
  // slots.
  for (VoiceId id : ended) voice_ended.emit(id);
}

// ---------------------------------------------------------------------------------------------
// The mix

void Mixer::_render(Voice& v, float* out, int frames) {
  const Slot& slot = _slots[v.slot];
  const bool silent = slot.stop.load(std::memory_order_acquire) || slot.pause.load(std::memory_order_relaxed);
  const float target = silent ? 0.0f : slot.gain.load(std::memory_order_relaxed);
  float g = v.gain;
  // Returning before anything moves keeps ipos where it is, so a paused voice resumes from the
  // same frame. The buffer that fades it out still advances it.
  if (g == 0.0f && target == 0.0f) return;  // held (paused), or faded out
  const float dg = (target - g) / static_cast<float>(frames);
  float* __restrict w = v.window.data();

  int done = 0;
  while (done < frames && !v.ended) {
    // The window holds source frames from `win_start`; the interpolation needs the frame before
    // the position and two after it. Consumed frames are dropped only once they fill half the
    // window, so each frame is moved at most about once.
    std::int64_t off = v.ipos - 1 - v.win_start;
    const double frac = v.frac();
    // The highest window index needed, counted from `off`, if the rest of the buffer is done in
    // one batch. For 512 frames at step 0.91875 from a whole frame: 511 * 0.91875 = 469.48, so 469
    // + 3 = 472.
    const std::int64_t span = static_cast<std::int64_t>(frac + (frames - done - 1) * v.step) + 3;
    if (off >= WINDOW_FRAMES / 2 || off + span >= WINDOW_FRAMES) {
      const int d = static_cast<int>(std::min<std::int64_t>(off, v.win_len));
      std::memmove(w, w + 2 * d, sizeof(float) * 2 * static_cast<std::size_t>(v.win_len - d));
      v.win_len -= d;
      v.win_start += off;
      off = 0;
      // Nothing more will be decoded, so the space opened by the move is filled with silence again
      // and the window counts as full.
      if (v.stream_done) {
        std::memset(w + 2 * v.win_len, 0, sizeof(float) * 2 * static_cast<std::size_t>(WINDOW_FRAMES - v.win_len));
        v.win_len = WINDOW_FRAMES;
      }
    }
    // Output frames whose four source frames all lie in the window.
    const int fit = static_cast<int>(std::floor((static_cast<double>(WINDOW_FRAMES - 4 - off) - frac) / v.step)) + 1;
    // With off 0 and step 1, fit is 4093: the last of those frames starts at index 4092 and reads
    // up to 4095, the end of the window. A longer buffer takes another pass of the loop.
    const int n = std::max(1, std::min(frames - done, fit));
    const std::int64_t last = off + static_cast<std::int64_t>(frac + (n - 1) * v.step) + 3;
    if (!v.stream_done && v.win_len <= last) {
      // Decode what this buffer needs and a little more, never the whole window at once.
      const int want = static_cast<int>(std::min<std::int64_t>(WINDOW_FRAMES, last + 1 + 256) - v.win_len);
      const int got = v.stream->read(w + 2 * v.win_len, want);
      v.win_len += std::max(got, 0);
      // A short read means the stream is over, so read() must return fewer frames than asked only
      // at the end. end_index has to be taken before win_len is raised to the full window, and the
      // silence after it feeds the interpolation of the last frames.
      if (got < want) {
        v.stream_done = true;
        v.broken = v.stream->broken();
        v.end_index = v.win_start + v.win_len;
        std::memset(w + 2 * v.win_len, 0, sizeof(float) * 2 * static_cast<std::size_t>(WINDOW_FRAMES - v.win_len));
        v.win_len = WINDOW_FRAMES;
      }
    }
    // Frames before the end of the sound.
    const int k_end = static_cast<int>(std::min<std::int64_t>(
        n, v.end_index == std::numeric_limits<std::int64_t>::max()
               ? n
               : static_cast<std::int64_t>(std::ceil((static_cast<double>(v.end_index - v.ipos) - frac) / v.step))));
    float* __restrict o = out + 2 * done;
    int k = 0;
    // The gain at output frame k of this call: g0 + dg × k (no chain from frame to frame).
    const float g0 = g + dg * static_cast<float>(done);
    // At equal rates the fraction starts at 0 and stays there, so such a voice is added frame by
    // frame without interpolation.
    if (v.step_fp == (std::uint64_t{1} << 32) && v.frac_fp == 0) {
      const float* __restrict s = w + 2 * (off + 1);
      if (dg == 0.0f) {
        for (k = 0; k < 2 * k_end; ++k) o[k] += g * s[k];
        k = k_end;
      } else {
        for (; k < k_end; ++k) {
          const float gk = g0 + dg * static_cast<float>(k);
          o[2 * k] += gk * s[2 * k];
          o[2 * k + 1] += gk * s[2 * k + 1];
        }
      }
      v.ipos += k;
    } else {
      // Cubic (Catmull-Rom) interpolation between the two frames around the position, which
      // runs in 32.32 fixed point: the only dependency from frame to frame is one integer add.
      std::uint64_t pos = static_cast<std::uint64_t>(off) << 32 | v.frac_fp;
      const std::uint64_t step = v.step_fp;
      for (; k < k_end; ++k) {
        // The high 32 bits of pos index the frame before the position and the low 32 bits are the
        // fraction t. At t = 0 only s[2] and s[3] count, with weight 1; at t = 0.5 the four
        // weights are -0.0625, 0.5625, 0.5625 and -0.0625, times the gain.
        const float* s = w + 2 * (pos >> 32);
        const float t = static_cast<float>(static_cast<std::uint32_t>(pos)) * (1.0f / 4294967296.0f);
        const float t2 = t * t, t3 = t2 * t;
        const float gk = g0 + dg * static_cast<float>(k);
        const float w0 = gk * 0.5f * (-t3 + 2.0f * t2 - t);
        const float w1 = gk * 0.5f * (3.0f * t3 - 5.0f * t2 + 2.0f);
        const float w2 = gk * 0.5f * (-3.0f * t3 + 4.0f * t2 + t);
        const float w3 = gk * 0.5f * (t3 - t2);
        o[2 * k] += w0 * s[0] + w1 * s[2] + w2 * s[4] + w3 * s[6];
        o[2 * k + 1] += w0 * s[1] + w1 * s[3] + w2 * s[5] + w3 * s[7];
        pos += step;
      }
      // The 1 is added because pos runs from the frame before the position.
      v.ipos = v.win_start + static_cast<std::int64_t>(pos >> 32) + 1;
      v.frac_fp = static_cast<std::uint32_t>(pos);
    }
    done += k;
    if (v.ipos >= v.end_index) v.ended = true;
    else if (k == 0) break;  // cannot happen (a live voice always has a frame left); never spin
  }
  // Set exactly rather than summed, because mix() compares the gain with 0.0f to know that a
  // stopped voice has faded out.
  v.gain = target;
}

// With no frames it mixes nothing but still publishes, with the new stamp and the unchanged
// positions.
void Mixer::mix(float* out, int frames, std::int64_t stamp_usec) {
  if (frames > 0) {
    std::memset(out, 0, sizeof(float) * 2 * static_cast<std::size_t>(frames));
    for (int i = 0; i < MAX_VOICES; ++i) {
      Slot& slot = _slots[i];
      if (Voice* in = slot.incoming.exchange(nullptr, std::memory_order_acq_rel)) {
        delete _active[i];  // cannot happen: a slot is reused only once its voice came back
        // A new voice begins at its full gain, so its attack is not softened by a ramp. One that
        // is already paused begins at 0 and is held on its first frame.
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
        // The voice leaves `_active` first, because after the store to `retired` the main thread
        // may delete it at any moment. Nothing on this side may touch v from then on.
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
    // Drops the rounding error that the repeated additions to m leave, so the next ramp starts
    // from the exact target.
    _master_gain = target;
    _frames_mixed += frames;
  }
  _publish(stamp_usec);
}

void Mixer::_publish(std::int64_t stamp) {
  // Publications alternate between the two buffers, version 1 in _pub[1] and version 2 in _pub[0],
  // so the newest complete one is left alone while the next is written.
  const std::uint64_t next = _version.load(std::memory_order_relaxed) + 1;
  Publication& p = _pub[next & 1];
  const std::uint64_t s = p.seq.load(std::memory_order_relaxed);
  // An odd sequence number marks the buffer as being written. The release fence keeps the data
  // stores below from becoming visible ahead of it.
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
  // The version moves on only after the buffer is complete, so a reader that sees it is sent to
  // finished data.
  _version.store(next, std::memory_order_release);
}

// Copies the newest buffer and accepts it only if its sequence number was even and is unchanged
// afterwards. After four disturbed attempts it gives up, and `out` may then hold a mixture of two
// mixes, which is why refresh() passes a local view.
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
    // Keeps the copies above from being ordered after the second read of the sequence number,
    // which would make the comparison meaningless.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (p.seq.load(std::memory_order_relaxed) == s1) return true;
  }
  return false;
}

}  // namespace zel
