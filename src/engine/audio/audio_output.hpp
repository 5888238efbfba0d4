#pragma once
// Audio outputs: the SDL2 device, and the silent null device that CI and fixed-step runs use.
//
// Each output owns a Mixer (mixer.hpp) and makes it Mixer::main() while no other is, so sound
// players find it. The frame loop owns the output and calls update() once at the start of every
// frame, before the scene tree runs: the null device mixes there, and every output publishes
// the mix's readings to the main thread (Mixer::refresh), so every reading in the frame comes
// from one mix.
//
// AudioDevice asks SDL for 48 kHz stereo float and mixes at whatever rate SDL grants (SDL
// converts the format and channels); its callback mixes on SDL's audio thread (on the web, SDL
// calls it on the main thread) and stamps each mix with the Clock's time, which must therefore
// be safe to read from that thread (SystemClock is). Its latency is the granted buffer / rate.
//
// NullAudioDevice is silent: each update() mixes exactly the frames between its last mix and
// its Clock's now, counted from its creation, so its position is the mixer's own count of
// frames and the music clock runs on virtual time. Its latency is whatever was set (0 by
// default).
//
// SDL's dummy driver keeps only approximate pace (about 5 % fast), so it is never used for
// play: open_audio_output() falls back to the null device on the system clock, with one
// console line, when SDL offers only the dummy (or disk) driver or no device opens.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "engine/audio/mixer.hpp"

namespace zel {

class AudioOutput {
 public:
  virtual ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  Mixer& mixer() { return *_mixer; }
  const Mixer& mixer() const { return *_mixer; }
  // "null", or "sdl:" and SDL's driver name.
  virtual std::string name() const = 0;
  // The per-frame entry point (see above). Main thread.
  virtual void update() = 0;

 protected:
  explicit AudioOutput(std::unique_ptr<Mixer> mixer);
  std::unique_ptr<Mixer> _mixer;
};

class NullAudioDevice final : public AudioOutput {
 public:
  static constexpr int BLOCK_FRAMES = 512;  // frames a mix call covers at most (one "buffer")

  explicit NullAudioDevice(const Clock& clock, int rate = 48000);
  std::string name() const override { return "null"; }
  void update() override { mix_until_now(); }
  // Mixes the frames up to the clock's now (none when the clock went back), then refreshes.
  void mix_until_now();
  void set_output_latency(double seconds) { _mixer->set_output_latency(seconds); }
  // Appends every mixed frame (interleaved stereo) to `sink` while set; null stops it.
  void set_capture(std::vector<float>* sink) { _capture = sink; }

 private:
  const Clock& _clock;
  std::int64_t _origin_usec;
  std::int64_t _frames = 0;
  std::vector<float> _scratch;
  std::vector<float>* _capture = nullptr;
};

struct AudioDeviceOptions {
  int rate = 48000;
  int buffer_frames = 512;
  // Accept SDL's dummy and disk drivers (tests only: their pace is approximate).
  bool allow_dummy = false;
};

class AudioDevice final : public AudioOutput {
 public:
  // Opens SDL's default output; null with *error set when SDL has no usable device.
  static std::unique_ptr<AudioDevice> open(const Clock& clock, const AudioDeviceOptions& options = {},
                                           std::string* error = nullptr);
  ~AudioDevice() override;
  std::string name() const override { return "sdl:" + _driver; }
  void update() override { _mixer->refresh(); }
  // Stops and restarts SDL's callback (the application going to the background).
  void set_paused(bool paused);
  int buffer_frames() const { return _buffer_frames; }

 private:
  AudioDevice(std::unique_ptr<Mixer> mixer, const Clock& clock);
  static void _callback(void* self, std::uint8_t* stream, int len);

  const Clock& _clock;
  std::uint32_t _device = 0;
  std::string _driver;
  int _buffer_frames = 0;
};

struct AudioOutputOptions {
  // Fixed-step runs: always the null device, on the given (virtual) clock.
  bool null_only = false;
  int rate = 48000;
  int buffer_frames = 512;
};

// The SDL device when one opens on a real driver, else the null device (one console line).
std::unique_ptr<AudioOutput> open_audio_output(const Clock& clock, const AudioOutputOptions& options = {});

}  // namespace zel
