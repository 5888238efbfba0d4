#pragma once
// The mixer: every playing voice summed into one stereo float output, through one master bus.
//
// A voice is one play of a Sound: its own reader, its position in the sound's own frames, a
// gain and a pause. Voices at another rate than the mix are resampled (cubic interpolation);
// mono voices go to both sides. Gain changes, pauses, stops and the master bus's gain and mute
// are ramped over one mix call (one device buffer), so nothing clicks; the sum is clamped to
// -1..1 on output. A muted master silences the output while every voice keeps moving.
//
// Threads. mix() runs wherever the device calls it: SDL's audio thread on the desktop, the main
// thread for the null device and on the web. Everything else is main-thread API. The two sides
// never wait for each other: commands travel through per-voice atomics, and each mix publishes
// every voice's position together with that mix's stamp (microseconds on the mixer's Clock)
// into a double-buffered sequence lock. refresh() copies the newest complete publication into
// the main thread's view; every reading until the next refresh comes from that one mix, so a
// position and seconds_since_mix() always belong together. Devices call refresh() from their
// per-frame update() (audio_output.hpp).
//
// Readings for the music clock: a voice's position (frames or seconds in its sound, wrapping
// with its loop), seconds_since_mix() (the clock's now minus the stamp of the mix the view
// holds) and output_latency() (what the device reports). The song time is position +
// seconds_since_mix() - output_latency(). mix_rate(), seconds_since_mix() and output_latency()
// are virtual so that tests of the clock can script wrap, jitter and stall with a subclass.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/clock.hpp"
#include "engine/audio/sound.hpp"
#include "engine/scene/signal.hpp"

namespace zel {

// Names one voice; 0 is no voice. Stale ids (the voice has ended) are ignored by every call.
using VoiceId = std::uint64_t;

class Mixer;

// Weak reference to a mixer: get() is null once the mixer is destroyed.
class MixerHandle {
 public:
  MixerHandle() = default;
  Mixer* get() const {
    auto p = _life.lock();
    return p ? *p : nullptr;
  }

 private:
  friend class Mixer;
  explicit MixerHandle(std::weak_ptr<Mixer*> life) : _life(std::move(life)) {}
  std::weak_ptr<Mixer*> _life;
};

class Mixer {
 public:
  static constexpr int MAX_VOICES = 64;

  Mixer(const Clock& clock, int mix_rate);
  virtual ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // The mixer sound players use when none is given: the open device's. Cleared when that mixer
  // is destroyed.
  static Mixer* main();
  static void set_main(Mixer* mixer);
  MixerHandle handle() const { return MixerHandle(_life); }
  const Clock& clock() const { return _clock; }

  // ---- Readings (main thread) ----
  virtual int mix_rate() const { return _rate; }
  virtual double seconds_since_mix() const;
  virtual double output_latency() const { return _latency; }
  void set_output_latency(double seconds) { _latency = seconds; }
  // The view's mix: its stamp (clock microseconds, -1 before the first mix) and the frames
  // mixed in all up to it.
  std::int64_t mix_stamp_usec() const { return _view.stamp; }
  std::int64_t frames_mixed() const { return _view.frames; }

  // ---- Voices (main thread) ----
  // Starts a voice of `sound` at `from_s` seconds into it (wrapped into its loop when it loops),
  // at a linear gain, held from the start when `paused`. 0 (with one warning line) when the
  // sound cannot be opened there or every voice is in use.
  VoiceId play(const SoundPtr& sound, double gain = 1.0, double from_s = 0.0, bool paused = false);
  // Fades the voice out over one buffer and frees it; the id is dead at once.
  void stop(VoiceId id);
  void set_gain(VoiceId id, double gain);
  void set_paused(VoiceId id, bool paused);
  // Live: started and neither stopped nor ended (a paused voice is live).
  bool is_live(VoiceId id) const;
  bool is_paused(VoiceId id) const;
  // Position in the sound's frames (fraction included) and in seconds; 0 for a dead voice. A
  // voice no mix has taken yet reads its start.
  double position_frames(VoiceId id) const;
  double position_s(VoiceId id) const;
  int live_voices() const;

  // Emitted by refresh() for every voice that reached the end of its sound (not for stops).
  Signal<VoiceId> voice_ended;

  // ---- Master bus (main thread) ----
  void set_master_gain_db(double db);
  double master_gain_db() const { return _master_db; }
  void set_master_muted(bool muted);
  bool master_muted() const { return _master_muted; }

  // Takes the newest publication into the view, frees the voices the mix is done with, reports
  // damaged streams (one warning line each) and emits voice_ended. Main thread, once a frame.
  void refresh();

  // ---- The mix (audio side) ----
  // Writes `frames` stereo frames (interleaved floats) into out, then publishes the positions
  // with `stamp_usec`. Never allocates, locks or writes to the console.
  void mix(float* out, int frames, std::int64_t stamp_usec);

  struct Voice;

 private:
  enum class SlotState : std::uint8_t { free, live, stopped };
  struct Slot {
    // Main thread's own record.
    SlotState state = SlotState::free;
    std::uint32_t gen = 0;
    SoundPtr sound;
    double start_frames = 0.0;
    bool paused = false;
    // Shared with the mix.
    std::atomic<Voice*> incoming{nullptr};
    std::atomic<Voice*> retired{nullptr};
    std::atomic<float> gain{1.0f};
    std::atomic<bool> pause{false};
    std::atomic<bool> stop{false};
  };
  // One voice in a publication.
  struct Published {
    std::atomic<std::uint64_t> gen_state{0};  // gen << 8 | state bits
    std::atomic<double> position{0.0};
  };
  struct Publication {
    std::atomic<std::uint64_t> seq{0};
    std::atomic<std::int64_t> stamp{-1};
    std::atomic<std::int64_t> frames{0};
    std::array<Published, MAX_VOICES> voices;
  };
  struct ViewVoice {
    std::uint32_t gen = 0;
    std::uint8_t state = 0;
    double position = 0.0;
  };
  struct View {
    std::int64_t stamp = -1;
    std::int64_t frames = 0;
    std::array<ViewVoice, MAX_VOICES> voices;
  };

  Slot* _slot_of(VoiceId id) const;
  void _publish(std::int64_t stamp);
  bool _read_publication(View& out) const;
  void _render(Voice& v, float* out, int frames);

  const Clock& _clock;
  int _rate;
  double _latency = 0.0;
  double _master_db = 0.0;
  bool _master_muted = false;
  std::shared_ptr<Mixer*> _life;
  std::unique_ptr<Slot[]> _slots;
  View _view;
  std::uint32_t _next_gen = 1;

  // Audio side.
  std::atomic<float> _master_target{1.0f};
  float _master_gain = 1.0f;
  std::array<Voice*, MAX_VOICES> _active{};
  std::int64_t _frames_mixed = 0;
  std::atomic<std::uint64_t> _version{0};
  std::array<Publication, 2> _pub;
};

}  // namespace zel
