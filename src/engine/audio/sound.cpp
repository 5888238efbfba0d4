/*
 * Turns files and sample arrays into sounds, and opens readers on them that deliver stereo floats
 * at the sound's own rate. PCM and WAV data become floats in memory when loaded, while Ogg Vorbis
 * stays compressed and is decoded by each reader as it goes. Every open() gives a reader with its
 * own position that shares the data, so several voices can play one sound at once. Loading reports
 * a failure with a console warning and a null pointer.
 */
#include "engine/audio/sound.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"
#include "engine/audio/vorbis_decoder.hpp"

namespace zel {

// Amplitude decibels: 0 gives 1, -20 gives 0.1 and 20 gives 10.
double db_to_gain(double db) { return std::pow(10.0, db / 20.0); }

// Maps a count that runs on past the loop end to a real frame. With a loop from 1000 to 5000,
// frame 600 stays 600, 5000 becomes 1000 and 9500 becomes 1000 + 8500 % 4000 = 1500. Without a
// loop the result stops at the frame count, and an empty loop range counts as no loop, which also
// avoids a modulo by zero.
std::int64_t Sound::wrap_frame(std::int64_t unwrapped, bool loop) const {
  if (unwrapped < 0) return 0;
  if (!loop || unwrapped < _loop_end || _loop_end <= _loop_begin) return std::min(unwrapped, _frames);
  return _loop_begin + (unwrapped - _loop_begin) % (_loop_end - _loop_begin);
}

// ---------------------------------------------------------------------------------------------
// Sounds in memory

namespace {

class BufferStream final : public SoundStream {
 public:
  // A looping reader ends at the loop end, so frames after it are not played. The frame count is
  // taken from the member `_samples`, which is initialised first because it is declared first; the
  // parameter has been moved from by then.
  BufferStream(std::shared_ptr<const std::vector<float>> samples, int channels, std::int64_t pos, bool loop,
               std::int64_t loop_begin, std::int64_t loop_end)
      : _samples(std::move(samples)), _channels(channels), _pos(pos), _loop(loop), _begin(loop_begin),
        _end(loop ? loop_end : static_cast<std::int64_t>(_samples->size()) / channels) {}

  // Fills across the loop seam within one call: at frame 4900 of a loop from 1000 to 5000, a
  // request for 512 copies 100 frames, jumps to 1000 and copies 412 more. It returns fewer than
  // asked only when a sound without a loop is over. A loop must have at least one frame or this
  // would spin, and BufferSound::open() checks that.
  int read(float* out, int frames) override {
    const float* src = _samples->data();
    int done = 0;
    while (done < frames) {
      if (_pos >= _end) {
        if (!_loop) break;
        _pos = _begin;
      }
      const int n = static_cast<int>(std::min<std::int64_t>(frames - done, _end - _pos));
      if (_channels == 2) {
        std::memcpy(out + 2 * done, src + 2 * _pos, sizeof(float) * 2 * n);
      } else {
        // Mono samples are written to both sides, so the mixer sees only stereo.
        for (int i = 0; i < n; ++i) out[2 * (done + i)] = out[2 * (done + i) + 1] = src[_pos + i];
      }
      done += n;
      _pos += n;
    }
    return done;
  }

 private:
  std::shared_ptr<const std::vector<float>> _samples;
  int _channels;
  std::int64_t _pos;
  bool _loop;
  std::int64_t _begin;
  std::int64_t _end;
};

}  // namespace

// The base class is built first, so the size is read before the samples are moved into the shared
// vector.
BufferSound::BufferSound(std::string name, int rate, int channels, std::vector<float> samples)
    : Sound(std::move(name), rate, channels, static_cast<std::int64_t>(samples.size()) / channels),
      _samples(std::make_shared<const std::vector<float>>(std::move(samples))) {}

std::unique_ptr<SoundStream> BufferSound::open(std::int64_t from) const {
  const bool looping = loop() && loop_end() > loop_begin();
  return std::make_unique<BufferStream>(_samples, channels(), wrap_frame(from, looping), looping, loop_begin(),
                                        loop_end());
}

// The range is half open, so `end` may equal the frame count. A refused range leaves the old one
// in place, and readers that are already open keep the range they were made with.
bool BufferSound::set_loop_frames(std::int64_t begin, std::int64_t end) {
  if (begin < 0 || end <= begin || end > frame_count()) return false;
  set_loop_range(begin, end);
  return true;
}

std::shared_ptr<PcmSound> PcmSound::create(const std::vector<std::int16_t>& samples, int rate, int channels,
                                           std::string name) {
  // The channel count is tested before the modulo, so 0 channels cannot reach the division.
  if (rate < MIN_RATE || rate > MAX_RATE || (channels != 1 && channels != 2) || samples.size() % channels != 0) {
    console::warn(strf("PcmSound: formato inválido em %s (%d Hz, %d canais)", name.c_str(), rate, channels));
    return nullptr;
  }
  std::vector<float> f(samples.size());
  // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
  for (std::size_t i = 0; i < samples.size(); ++i) f[i] = static_cast<float>(samples[i]) / 32768.0f;
  return std::shared_ptr<PcmSound>(new PcmSound(std::move(name), rate, channels, std::move(f)));
}

std::shared_ptr<WavSound> WavSound::from_bytes(const std::vector<std::uint8_t>& bytes, std::string name) {
  // SDL takes the size as an int, so larger data is refused before the cast.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    console::warn(strf("WavSound: arquivo vazio ou ilegível: %s", name.c_str()));
    return nullptr;
  }
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  SDL_AudioSpec spec{};
  Uint8* buf = nullptr;
  Uint32 len = 0;
  // The argument 1 makes SDL close `rw` itself, so no path below has to.
  if (!rw || !SDL_LoadWAV_RW(rw, 1, &spec, &buf, &len)) {
    console::warn(strf("WavSound: WAV inválido em %s (%s)", name.c_str(), SDL_GetError()));
    return nullptr;
  }
  if (spec.freq < MIN_RATE || spec.freq > MAX_RATE || spec.channels < 1 || spec.channels > 2) {
    console::warn(strf("WavSound: formato não suportado em %s (%d Hz, %d canais)", name.c_str(), spec.freq,
                       static_cast<int>(spec.channels)));
    SDL_FreeWAV(buf);
    return nullptr;
  }
  // Convert whatever the file holds to floats at its own rate and channel count.
  SDL_AudioCVT cvt;
  // Rate and channels are the same on both sides, so only the sample format changes; resampling is
  // left to the mixer.
  if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_F32SYS, spec.channels, spec.freq) < 0) {
    console::warn(strf("WavSound: formato não suportado em %s (%s)", name.c_str(), SDL_GetError()));
    SDL_FreeWAV(buf);
    return nullptr;
  }
  const int in_frame = SDL_AUDIO_BITSIZE(spec.format) / 8 * spec.channels;
  // Cuts a partial frame off the end: 16-bit stereo has 4 bytes per frame, so 1003 bytes become
  // 1000.
  len -= len % static_cast<Uint32>(in_frame);
  // SDL converts in place and the data can grow on the way, as when 16-bit samples become 32-bit
  // floats, so the buffer is made len_mult times the input size.
  std::vector<Uint8> work(static_cast<std::size_t>(len) * static_cast<std::size_t>(std::max(cvt.len_mult, 1)));
  if (len > 0) std::memcpy(work.data(), buf, len);
  SDL_FreeWAV(buf);
  cvt.buf = work.data();
  cvt.len = static_cast<int>(len);
  if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) {
    console::warn(strf("WavSound: conversão falhou em %s (%s)", name.c_str(), SDL_GetError()));
    return nullptr;
  }
  const int out_len = cvt.needed ? cvt.len_cvt : static_cast<int>(len);
  const std::size_t count = static_cast<std::size_t>(out_len) / sizeof(float);
  std::vector<float> samples(count - count % spec.channels);
  if (!samples.empty()) std::memcpy(samples.data(), work.data(), samples.size() * sizeof(float));
  if (samples.empty()) {
    console::warn(strf("WavSound: WAV sem amostras em %s", name.c_str()));
    return nullptr;
  }
  // A WAV of float samples can carry NaN or infinity. A NaN would pass through the mixer's sum and
  // its clamp and spoil the other voices in that frame.
  for (float& s : samples) {
    if (!std::isfinite(s)) s = 0.0f;
  }
  return std::shared_ptr<WavSound>(new WavSound(std::move(name), spec.freq, spec.channels, std::move(samples)));
}

std::shared_ptr<WavSound> WavSound::load(const std::filesystem::path& path) {
  auto bytes = files::read_bytes(path);
  if (!bytes) {
    console::warn(strf("WavSound: arquivo ausente ou ilegível: %s", path.string().c_str()));
    return nullptr;
  }
  return from_bytes(*bytes, path.string());
}

// ---------------------------------------------------------------------------------------------
// Ogg Vorbis

namespace {

class VorbisStream final : public SoundStream {
 public:
  VorbisStream(std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::int64_t frames, bool loop)
      : _bytes(std::move(bytes)), _frames(frames), _loop(loop) {}

  // Must succeed before the first read(). A start at the end of a sound that does not loop skips
  // the decoder entirely, since read() then stops before it would use it.
  bool start(std::int64_t from) {
    if (from >= _frames && !_loop) {
      _pos = _frames;  // played from its end: over at once
      return true;
    }
    if (!_dec.open(_bytes->data(), _bytes->size())) return false;
    if (from > 0 && !_dec.seek(from)) return false;
    _pos = from;
    return true;
  }

  // Asks the decoder for no more than the stated length, then rewinds to frame 0 if looping. Once
  // the stream is marked broken, later calls return 0 frames, and the mixer takes the short read
  // as the end and picks up broken() for its warning.
  int read(float* out, int frames) override {
    int done = 0;
    while (done < frames && !_broken) {
      if (_pos >= _frames) {
        if (!_loop || !_dec.rewind()) break;
        _pos = 0;
      }
      const int want = static_cast<int>(std::min<std::int64_t>(frames - done, _frames - _pos));
      const int got = _dec.read_stereo(out + 2 * done, want);
      if (got <= 0) {
        // The stream stopped before its stated length: damaged (or truncated) file.
        _broken = true;
        break;
      }
      done += got;
      _pos += got;
    }
    return done;
  }
  bool broken() const override { return _broken; }

 private:
  // Held because the decoder is given a raw pointer into these bytes. Being declared before
  // `_dec`, they are released after it.
  std::shared_ptr<const std::vector<std::uint8_t>> _bytes;
  audio_detail::VorbisDecoder _dec;
  std::int64_t _frames;
  std::int64_t _pos = 0;
  bool _loop;
  bool _broken = false;
};

}  // namespace

VorbisSound::VorbisSound(std::string name, int rate, int channels, std::int64_t frames,
                         std::shared_ptr<const std::vector<std::uint8_t>> bytes)
    : Sound(std::move(name), rate, channels, frames), _bytes(std::move(bytes)) {}

// Opens a decoder only to check the data and learn its rate, channels and length. That decoder is
// then dropped, and each reader opens its own on the shared bytes.
std::shared_ptr<VorbisSound> VorbisSound::from_bytes(std::vector<std::uint8_t> bytes, std::string name) {
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  audio_detail::VorbisDecoder dec;
  if (!dec.open(shared->data(), shared->size())) {
    console::warn(strf("VorbisSound: Ogg Vorbis inválido em %s (erro %d)", name.c_str(), dec.error()));
    return nullptr;
  }
  if (dec.rate() < MIN_RATE || dec.rate() > MAX_RATE || dec.channels() < 1 || dec.channels() > 2) {
    console::warn(strf("VorbisSound: formato não suportado em %s (%d Hz, %d canais)", name.c_str(), dec.rate(),
                       dec.channels()));
    return nullptr;
  }
  std::int64_t frames = dec.length();
  if (frames <= 0) {
    // No usable last page (a cut file): count the frames by decoding it once.
    std::vector<float> scratch(2 * 4096);
    frames = 0;
    // Stops at the first read that yields nothing, so for a cut file the length is what can really
    // be decoded.
    for (int got; (got = dec.read_stereo(scratch.data(), 4096)) > 0;) frames += got;
    if (frames <= 0) {
      console::warn(strf("VorbisSound: Ogg Vorbis sem amostras em %s", name.c_str()));
      return nullptr;
    }
  }
  return std::shared_ptr<VorbisSound>(new VorbisSound(std::move(name), dec.rate(), dec.channels(), frames, shared));
}

std::shared_ptr<VorbisSound> VorbisSound::load(const std::filesystem::path& path) {
  auto bytes = files::read_bytes(path);
  if (!bytes) {
    console::warn(strf("VorbisSound: arquivo ausente ou ilegível: %s", path.string().c_str()));
    return nullptr;
  }
  return from_bytes(std::move(*bytes), path.string());
}

// Returns null when the decoder cannot open or seek, which Mixer::play() turns into a warning and
// id 0.
std::unique_ptr<SoundStream> VorbisSound::open(std::int64_t from) const {
  auto s = std::make_unique<VorbisStream>(_bytes, frame_count(), loop());
  if (!s->start(wrap_frame(from, loop()))) return nullptr;
  return s;
}

// ---------------------------------------------------------------------------------------------

SoundPtr load_sound(std::string_view path) {
  std::filesystem::path p(path);
  // Relative paths are looked up through paths::packaged(); absolute ones are used as they are.
  if (p.is_relative()) {
    auto resolved = paths::packaged(path);
    if (!resolved) {
      console::warn(strf("Sound: caminho inválido: %.*s", static_cast<int>(path.size()), path.data()));
      return nullptr;
    }
    p = *resolved;
  }
  auto bytes = files::read_bytes(p);
  if (!bytes) {
    console::warn(strf("Sound: arquivo ausente ou ilegível: %s", p.string().c_str()));
    return nullptr;
  }
  // The first four bytes choose the loader, not the file extension. The size test keeps memcmp
  // within files shorter than that.
  if (bytes->size() >= 4 && std::memcmp(bytes->data(), "OggS", 4) == 0) {
    // The Vorbis sound keeps the compressed bytes, so they are moved in; the WAV loader only reads
    // them and makes its own samples.
    return VorbisSound::from_bytes(std::move(*bytes), p.string());
  }
  if (bytes->size() >= 4 && std::memcmp(bytes->data(), "RIFF", 4) == 0) return WavSound::from_bytes(*bytes, p.string());
  console::warn(strf("Sound: formato desconhecido em %s", p.string().c_str()));
  return nullptr;
}

}  // namespace zel
