#pragma once
// Sounds the mixer plays: WAV files (read with SDL_LoadWAV into memory), Ogg Vorbis files
// (kept as bytes and decoded a little at a time while they play), and 16-bit PCM made in code.
//
// A Sound is the shared, read-only description of the audio; every voice that plays it opens
// its own SoundStream, so one sound can play several times at once. A sound keeps its own rate
// and channel count (mono or stereo); the mixer resamples and spreads mono to both sides.
//
// Looping belongs to the sound and is read when a voice starts: a WAV or PCM sound loops over
// its own frames (0 to its frame count, or the loop frames given), an Ogg Vorbis sound over its
// exact sample count, so a loop always wraps where the file's own samples wrap whatever the
// output rate is.
//
// Loading never throws and never crashes on bad bytes: a missing, unreadable or corrupt file
// gives no sound (null) and one warning line naming it. An Ogg file that is damaged part way
// plays up to the damage and then ends.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel {

// Reads one voice's frames in order. Output is always stereo (two floats a frame, -1..1); a
// mono sound gives the same sample on both sides.
class SoundStream {
 public:
  virtual ~SoundStream() = default;
  // Reads up to `frames` frames into out and returns how many it read. While the voice loops
  // the stream wraps by itself (from the loop end straight to the loop start), so a short count
  // means the sound is over: its end, or a damaged part of the file (then broken() is true).
  virtual int read(float* out, int frames) = 0;
  virtual bool broken() const { return false; }
};

class Sound {
 public:
  virtual ~Sound() = default;

  // The file path, or a label for sounds made in code: console lines name it.
  const std::string& name() const { return _name; }
  int rate() const { return _rate; }
  int channels() const { return _channels; }
  std::int64_t frame_count() const { return _frames; }
  double length_s() const { return _rate > 0 ? static_cast<double>(_frames) / _rate : 0.0; }

  // Looping, read by each voice when it starts.
  bool loop() const { return _loop; }
  void set_loop(bool on) { _loop = on; }
  std::int64_t loop_begin() const { return _loop_begin; }
  std::int64_t loop_end() const { return _loop_end; }

  // Maps a frame count from the start of play (which may run past the end while looping) to
  // the frame in the sound, with this sound's loop.
  std::int64_t wrap_frame(std::int64_t unwrapped, bool loop) const;

  // A reader starting at frame `from` (clamped to the sound; wrapped into the loop when
  // looping). Null when the sound cannot be read there. Called on the main thread.
  virtual std::unique_ptr<SoundStream> open(std::int64_t from) const = 0;

  // Rates outside this range are refused by the loaders.
  static constexpr int MIN_RATE = 1000;
  static constexpr int MAX_RATE = 384000;

 protected:
  Sound(std::string name, int rate, int channels, std::int64_t frames)
      : _name(std::move(name)), _rate(rate), _channels(channels), _frames(frames), _loop_end(frames) {}
  void set_loop_range(std::int64_t begin, std::int64_t end) {
    _loop_begin = begin;
    _loop_end = end;
  }

 private:
  std::string _name;
  int _rate = 0;
  int _channels = 0;
  std::int64_t _frames = 0;
  bool _loop = false;
  std::int64_t _loop_begin = 0;
  std::int64_t _loop_end = 0;
};

using SoundPtr = std::shared_ptr<Sound>;

// Audio held in memory as floats (interleaved, the sound's own channels).
class BufferSound : public Sound {
 public:
  std::unique_ptr<SoundStream> open(std::int64_t from) const override;
  // Loops over [begin, end) frames of the sound; out-of-range or empty ranges are refused
  // (false) and leave the loop as it was. By default the loop is the whole sound.
  bool set_loop_frames(std::int64_t begin, std::int64_t end);
  const std::vector<float>& samples() const { return *_samples; }

 protected:
  BufferSound(std::string name, int rate, int channels, std::vector<float> samples);

 private:
  std::shared_ptr<const std::vector<float>> _samples;
};

class WavSound final : public BufferSound {
 public:
  // 8, 16 or 32-bit integer or float PCM (and the other encodings SDL reads), mono or stereo, at
  // any rate from MIN_RATE to MAX_RATE. Null with one warning line when it cannot be read.
  static std::shared_ptr<WavSound> load(const std::filesystem::path& path);
  static std::shared_ptr<WavSound> from_bytes(const std::vector<std::uint8_t>& bytes, std::string name);

 private:
  using BufferSound::BufferSound;
};

// 16-bit PCM made in memory (interleaved when stereo).
class PcmSound final : public BufferSound {
 public:
  // Null (with a warning) when the rate is out of range, channels is not 1 or 2, or the sample
  // count is not a whole number of frames.
  static std::shared_ptr<PcmSound> create(const std::vector<std::int16_t>& samples, int rate, int channels = 1,
                                          std::string name = "pcm");

 private:
  using BufferSound::BufferSound;
};

class VorbisSound final : public Sound {
 public:
  // Keeps the file's bytes; each voice decodes them as it plays. Null with one warning line when
  // the file is missing, not Ogg Vorbis, or not mono or stereo.
  static std::shared_ptr<VorbisSound> load(const std::filesystem::path& path);
  static std::shared_ptr<VorbisSound> from_bytes(std::vector<std::uint8_t> bytes, std::string name);
  std::unique_ptr<SoundStream> open(std::int64_t from) const override;

 private:
  VorbisSound(std::string name, int rate, int channels, std::int64_t frames,
              std::shared_ptr<const std::vector<std::uint8_t>> bytes);
  std::shared_ptr<const std::vector<std::uint8_t>> _bytes;
};

// Loads a WAV or Ogg Vorbis file, told apart by its first bytes. A relative path is a packaged
// path under the project root ("game/assets/audio/metronome_click.wav"). Null with one warning
// line when it cannot be read.
SoundPtr load_sound(std::string_view path);

// Decibels to a linear gain factor (-6 dB is 0.501).
double db_to_gain(double db);

}  // namespace zel
