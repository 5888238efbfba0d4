#pragma once
// A widget that plays an Ogg Theora video (with its Vorbis sound) in its rectangle.
//
// play() opens the file named by `path` (a packaged path under the project root, or absolute)
// and starts it from its beginning; the picture goes into a texture updated whenever a new
// frame shows, drawn stretched over the rectangle or with its aspect kept (centred, the rest
// left undrawn). The sound plays through a SoundPlayer child, at `gain_db`.
//
// The clock. With a sound track, the video's time is the sound's playback position as the
// music clock reads it: the voice's position + the mixer's seconds_since_mix() - its
// output_latency(); so the picture follows what is heard, and a paused tree, which holds the
// voice, holds the picture too. Without one (no track, no mixer, or once the voice is over),
// the time is the sum of the frame times this node's process() gets, so a paused tree stops it
// as well. The time never runs back. Frame n shows once the time reaches n / fps, never
// earlier; frames whose time passed while others were due are decoded (each builds on the one
// before) but not drawn.
//
// position_s() is that time, in seconds: 0 until the first frame shows, and 0 again after
// stop(). The video ends when its last frame has had its time and its sound is over: `ended`
// is emitted once, playing() turns false and the last frame stays shown. A stream damaged part
// way ends at its last good frame, at once.
//
// A missing, unreadable or corrupt file: play() does nothing (false), position_s() stays 0 and
// one warning line names the file. The web build has no decoder (the page plays videos there):
// play() refuses in the same way, and available() is false.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio/mixer.hpp"
#include "engine/ui/widget.hpp"

namespace zel {

class SoundPlayer;

enum class VideoFit { Stretch, KeepAspect };

class VideoView : public Widget {
 public:
  explicit VideoView(std::string name = "VideoView");
  ~VideoView() override;
  std::string_view type_name() const override { return "VideoView"; }

  // Whether this build decodes videos.
  static bool available();

  const std::string& path() const { return _path; }
  // Takes effect at the next play().
  void set_path(std::string path) { _path = std::move(path); }

  // Starts the video from its beginning (again when it plays); false when it cannot play.
  bool play();
  // Stops the picture and the sound; no `ended`. The view then draws nothing.
  void stop();
  // From play() until the end or stop(), paused or not.
  bool playing() const { return _state == State::playing; }
  // Holds the picture and the sound where they are.
  void set_paused(bool paused);
  bool paused() const { return _paused; }

  double position_s() const { return _shown >= 0 ? _time : 0.0; }
  // The later of the picture's end and the sound's, when the file tells it (else 0).
  double length_s() const { return _length; }
  // The frame shown, from 0; -1 before the first.
  std::int64_t frame_index() const { return _shown; }

  void set_gain_db(double db);
  double gain_db() const { return _gain_db; }
  void set_fit(VideoFit fit);
  VideoFit fit() const { return _fit; }
  // The mixer the sound plays on (the open device's when none is set).
  void set_mixer(Mixer* mixer);

  // The picture shown: null before the first frame and after stop().
  const TexturePtr& texture() const { return _texture; }

  Signal<> ended;

  void process(double delta) override;
  void draw(Canvas& canvas) override;

 protected:
  void on_exit_tree() override;

 private:
  enum class State { idle, playing, over };
  struct Playback;

  double _clock_time(double delta);
  void _show_frame();
  void _finish();

  std::string _path;
  std::unique_ptr<Playback> _play;
  SoundPlayer* _sound = nullptr;
  TexturePtr _texture;
  State _state = State::idle;
  bool _paused = false;
  bool _first = false;  // the first process() since play()
  double _time = 0.0;
  double _length = 0.0;
  std::int64_t _shown = -1;
  double _aspect = 1.0;  // the picture's width over its height, pixel shape included
  double _gain_db = 0.0;
  VideoFit _fit = VideoFit::Stretch;
};

}  // namespace zel
