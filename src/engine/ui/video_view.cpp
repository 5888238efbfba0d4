/*
 * Plays a video by matching decoded frames to a clock. play() opens the file and starts the sound;
 * each process() then advances the time, decodes up to the frame due and refreshes one reused
 * texture, which draw() places in the rectangle. Once the picture and sound are over, _finish()
 * emits the end signal, while stop() drops everything silently. Without playback support in the
 * build, play() only warns and returns false.
 */
#include "engine/ui/video_view.hpp"

#include <algorithm>
#include <cmath>

#include "core/console.hpp"
#include "core/strf.hpp"
#include "engine/audio/sound_player.hpp"
#ifdef ZEL_VIDEO_PLAYBACK
#include "engine/video/theora_file.hpp"
#endif

namespace zel {

struct VideoView::Playback {
#ifdef ZEL_VIDEO_PLAYBACK
  // Frame n is due at n / fps; a time computed as a sum of steps may fall a hair short of it.
  static constexpr double DUE_EPSILON = 1e-6;
  std::unique_ptr<TheoraFile> file;
#endif
  bool picture_done = false;  // no frame left to decode
};

VideoView::VideoView(std::string name) : Widget(std::move(name)) {
  set_pointer_rule(PointerRule::Pass);
  _sound = make_child<SoundPlayer>("Sound");
}

// Defaulted here because unique_ptr needs the complete Playback type to delete it, and the header
// only declares it.
VideoView::~VideoView() = default;

bool VideoView::available() {
#ifdef ZEL_VIDEO_PLAYBACK
  return true;
#else
  return false;
#endif
}

bool VideoView::play() {
  // Runs before the file is opened, so a failed open leaves the view idle and empty rather than on
  // the previous video.
  stop();
#ifdef ZEL_VIDEO_PLAYBACK
  auto file = TheoraFile::open(_path);
  if (!file) return false;
  _play = std::make_unique<Playback>();
  _length = file->length_s();
  _aspect = file->width() * file->pixel_aspect() / file->height();
  if (file->sound()) {
    _sound->set_sound(file->sound());
    _sound->set_gain_db(_gain_db);
    _sound->play();
  }
  _play->file = std::move(file);
  _state = State::playing;
  _paused = false;
  _first = true;
  return true;
#else
  console::warn(strf("VideoView: vídeo indisponível nesta build: %s", _path.c_str()));
  return false;
#endif
}

void VideoView::stop() {
  _sound->stop();
  _sound->set_sound(nullptr);
  _play.reset();
  if (_texture) redraw();
  _texture.reset();
  _state = State::idle;
  _time = 0.0;
  _length = 0.0;
  _shown = -1;
}

void VideoView::set_paused(bool paused) {
  _paused = paused;
  _sound->set_paused(paused);
}

void VideoView::set_gain_db(double db) {
  _gain_db = db;
  _sound->set_gain_db(db);
}

void VideoView::set_fit(VideoFit fit) {
  if (fit == _fit) return;
  _fit = fit;
  redraw();
}

void VideoView::set_mixer(Mixer* mixer) { _sound->set_mixer(mixer); }

// The sound's position plus the time since the last mix, less the output latency: 2.00 + 0.01 -
// 0.03 gives 1.98 s. The first step without a voice adds nothing, so frame 0 is due at time 0.
double VideoView::_clock_time(double delta) {
  Mixer* m = _sound->mixer();
  if (m && _sound->playing()) return _sound->position_s() + m->seconds_since_mix() - m->output_latency();
  // No voice (any more): the frame times carry on from where the clock stands.
  return _time + (_first ? 0.0 : delta);
}

void VideoView::process(double delta) {
  if (_state != State::playing || _paused) return;
#ifdef ZEL_VIDEO_PLAYBACK
  TheoraFile& file = *_play->file;
  // The maximum holds the time still when the latency makes the clock negative at the start, or
  // when the change from voice to frame times would set it back.
  _time = std::max(_time, _clock_time(delta));
  _first = false;
  const double fps = file.fps();
  // At 30 fps, a time that gives 2.9999999 frames still yields frame 3 once the epsilon is added.
  const auto due = static_cast<std::int64_t>(std::floor(_time * fps + Playback::DUE_EPSILON));
  bool changed = false;
  while (!_play->picture_done && file.frame_index() < due) {
    if (!file.next_frame()) {
      _play->picture_done = true;
      break;
    }
    // Gathered over all frames decoded in this step, so a changed frame that was passed over still
    // refreshes the texture when the last one is a repeat.
    changed = changed || file.frame_changed();
  }
  if (file.frame_index() > _shown) {
    if (changed || !_texture) _show_frame();
    _shown = file.frame_index();
  }
  if (_play->picture_done) {
    // The last frame keeps its full duration: index 89 at 30 fps ends at 90 / 30 = 3 s. Sound that
    // runs longer delays the end further, but a broken stream waits for neither.
    const double picture_end = static_cast<double>(file.frame_index() + 1) / fps;
    if (file.broken() || (_time + Playback::DUE_EPSILON >= picture_end && !_sound->playing())) _finish();
  }
#else
  (void)delta;
#endif
}

void VideoView::_show_frame() {
#ifdef ZEL_VIDEO_PLAYBACK
  const TheoraFile& file = *_play->file;
  if (!_texture) {
    _texture = std::make_shared<Texture>();
    _texture->image = Image::make(file.width(), file.height(), 4, 255);
    _texture->mipmaps = false;
    _texture->repeat = false;
    _texture->path = file.name();
  }
  file.to_rgba(_texture->image.pixels.data());
  // The same texture object serves every frame, so the version is what marks its pixels as new.
  ++_texture->version;
  redraw();
#endif
}

void VideoView::_finish() {
  // Set before the signal, so a handler already sees playing() as false and may call play() again.
  _state = State::over;
  _sound->stop();
  ended.emit();  // last: a handler may free this view
}

void VideoView::draw(Canvas& canvas) {
  if (!_texture || size().x <= 0.0f || size().y <= 0.0f) return;
  if (_fit == VideoFit::Stretch) {
    canvas.draw_texture(_texture, {{0.0f, 0.0f}, size()});
    return;
  }
  const float aspect = static_cast<float>(_aspect);
  glm::vec2 shown = size();
  if (shown.x > shown.y * aspect) {
    shown.x = shown.y * aspect;
  } else {
    shown.y = shown.x / aspect;
  }
  // Centres the fitted picture: with aspect 2 in a 400 x 300 view, it is 400 x 200 at offset (0,
  // 50).
  canvas.draw_texture(_texture, {(size() - shown) * 0.5f, shown});
}

void VideoView::on_exit_tree() {
  stop();
  Widget::on_exit_tree();
}

}  // namespace zel
