/*
 * Turns a Mixer's output into sound through SDL, or into discarded or captured samples when no
 * device is used. The null output is pulled: each mix_until_now call produces the frames the clock
 * says are due. The SDL output is pushed: the device's callback asks for blocks and stamps them
 * with the clock. open_audio_output picks between them and falls back to the null output when the
 * device can't be opened. The first output with a mixer makes it the main one.
 */
#include "engine/audio/audio_output.hpp"

#include <SDL.h>

#include <algorithm>

#include "core/console.hpp"
#include "core/strf.hpp"

namespace zel {

AudioOutput::AudioOutput(std::unique_ptr<Mixer> mixer) : _mixer(std::move(mixer)) {
  // The mixer may be null here: AudioDevice::open passes none and registers its mixer later, once
  // the device rate is known.
  if (_mixer && !Mixer::main()) Mixer::set_main(_mixer.get());
}

AudioOutput::~AudioOutput() = default;

// ---------------------------------------------------------------------------------------------

NullAudioDevice::NullAudioDevice(const Clock& clock, int rate)
    : AudioOutput(std::make_unique<Mixer>(clock, rate)), _clock(clock), _origin_usec(clock.usec()),
      _scratch(2 * BLOCK_FRAMES) {}

// Compares the total frames due since the origin with the total already mixed, so rounding does
// not build up from call to call. A clock behind the origin counts as zero elapsed time.
void NullAudioDevice::mix_until_now() {
  const std::int64_t elapsed = std::max<std::int64_t>(0, _clock.usec() - _origin_usec);
  const std::int64_t rate = _mixer->mix_rate();
  // floor(elapsed × rate / 10⁶) without overflow.
  const std::int64_t target = elapsed / 1000000 * rate + elapsed % 1000000 * rate / 1000000;
  if (target > _frames) {
    // The stamp is the instant of the last frame mixed, so position + seconds_since_mix() is
    // the clock's time to the microsecond.
    const std::int64_t stamp = _origin_usec + target / rate * 1000000 + target % rate * 1000000 / rate;
    while (_frames < target) {
      // A long gap is mixed in blocks that fit the scratch buffer, which holds two floats per
      // frame.
      const int n = static_cast<int>(std::min<std::int64_t>(BLOCK_FRAMES, target - _frames));
      _mixer->mix(_scratch.data(), n, stamp);
      if (_capture) _capture->insert(_capture->end(), _scratch.begin(), _scratch.begin() + 2 * n);
      _frames += n;
    }
  }
  // Runs even when no new frame was due.
  _mixer->refresh();
}

// ---------------------------------------------------------------------------------------------

AudioDevice::AudioDevice(std::unique_ptr<Mixer> mixer, const Clock& clock)
    : AudioOutput(std::move(mixer)), _clock(clock) {}

AudioDevice::~AudioDevice() {
  // Must come before the base class destroys the mixer, which the callback still uses.
  if (_device) SDL_CloseAudioDevice(_device);  // waits for a running callback
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice::_callback(void* self, std::uint8_t* stream, int len) {
  auto* d = static_cast<AudioDevice*>(self);
  const std::int64_t stamp = d->_clock.usec();
  // SDL gives the length in bytes; a stereo float frame takes 8, so 4096 bytes are 512 frames.
  d->_mixer->mix(reinterpret_cast<float*>(stream), len / static_cast<int>(2 * sizeof(float)), stamp);
}

void AudioDevice::set_paused(bool paused) {
  if (_device) SDL_PauseAudioDevice(_device, paused ? 1 : 0);
}

std::unique_ptr<AudioDevice> AudioDevice::open(const Clock& clock, const AudioDeviceOptions& options,
                                               std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<AudioDevice> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail(strf("SDL: %s", SDL_GetError()));
  const char* current = SDL_GetCurrentAudioDriver();
  const std::string driver = current ? current : "";
  if (!options.allow_dummy && (driver == "dummy" || driver == "disk")) {
    // No AudioDevice exists yet to undo the initialisation in its destructor, so it is undone by
    // hand.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return fail(strf("o SDL só oferece o driver %s", driver.c_str()));
  }
  // The object exists before the device so the callback has its target; the device opens
  // paused and starts only once the mixer stands.
  std::unique_ptr<AudioDevice> dev(new AudioDevice(nullptr, clock));
  dev->_driver = driver;
  SDL_AudioSpec want{};
  want.freq = std::clamp(options.rate, Sound::MIN_RATE, Sound::MAX_RATE);
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = static_cast<Uint16>(std::clamp(options.buffer_frames, 64, 8192));
  want.callback = &AudioDevice::_callback;
  want.userdata = dev.get();
  SDL_AudioSpec have{};
  // Only the rate and buffer size may differ from the request. Format and channel count stay as
  // asked, with SDL converting if needed, so the callback can assume stereo floats.
  dev->_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                     SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (dev->_device == 0) {
    std::string why = strf("SDL: %s", SDL_GetError());
    return fail(why);  // the destructor quits the subsystem
  }
  dev->_buffer_frames = have.samples;
  // Built from the rate actually obtained, not the requested one, or playback would run at the
  // wrong pitch. The latency is one buffer: 512 frames at 48000 Hz are about 10.7 ms.
  dev->_mixer = std::make_unique<Mixer>(clock, have.freq);
  dev->_mixer->set_output_latency(static_cast<double>(have.samples) / have.freq);
  if (!Mixer::main()) Mixer::set_main(dev->_mixer.get());
  // Unpausing comes last because the callback uses _mixer without a null check.
  SDL_PauseAudioDevice(dev->_device, 0);
  return dev;
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<AudioOutput> open_audio_output(const Clock& clock, const AudioOutputOptions& options) {
  if (options.null_only) return std::make_unique<NullAudioDevice>(clock, options.rate);
  std::string error;
  AudioDeviceOptions o;
  o.rate = options.rate;
  o.buffer_frames = options.buffer_frames;
  // A failed open is logged, not returned to the caller, who gets a working output object either
  // way.
  if (auto dev = AudioDevice::open(clock, o, &error)) return dev;
  console::tagged("audio", strf("sem saída de som (%s); usando a saída nula", error.c_str()));
  return std::make_unique<NullAudioDevice>(clock, options.rate);
}

}  // namespace zel
