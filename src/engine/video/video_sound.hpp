#pragma once
// The sound track of a video: the first Vorbis stream of an Ogg file, as a Sound the mixer
// plays. Each voice demuxes the file's bytes itself (pages of other streams skipped) and
// decodes its packets with libvorbis as the mixer asks for frames; the sound's length is the
// last page's granule position, and a voice stops exactly there.
//
// A stream that breaks part way (a lost page, a packet the decoder refuses) ends where it
// breaks and reports itself broken; the mixer then says so once. libvorbis may allocate while
// it decodes, so unlike the other sounds these voices can reach the allocator from the audio
// thread (rarely: its buffers settle after the first packets).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/sound.hpp"

namespace zel {

class VideoSound final : public Sound {
 public:
  // The track of stream `serial` in `bytes`, whose headers the caller has read: `rate`,
  // `channels` (1 or 2) and its length in frames (0 when not known).
  VideoSound(std::string name, std::shared_ptr<const std::vector<std::uint8_t>> bytes, int serial, int rate,
             int channels, std::int64_t frames);
  std::unique_ptr<SoundStream> open(std::int64_t from) const override;

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> _bytes;
  int _serial;
};

}  // namespace zel
