/*
 * Turns one of three time sources (a host page, the music player's mix position or a monotonic
 * clock) into a song time that does not run backwards between one start and the next, and signals
 * beats from it. Reading the time changes state: song_time updates the loop count and the held
 * time, and process, current_beat and song_time_at go through it. Call setup, then start, then
 * process once a frame.
 */
#include "session/beat_conductor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/clock.hpp"
#include "core/console.hpp"
#include "engine/audio/sound.hpp"
#include "engine/scene/tree.hpp"

namespace zel {

namespace {

// The parent takes ownership through add_child, so the returned pointer is only borrowed and must
// be cleared when the player is removed.
SoundPlayer* make_player(Node& parent, std::unique_ptr<SoundPlayer> player, std::string name, double gain_db) {
  player->set_name(std::move(name));
  player->set_gain_db(gain_db);
  return parent.add_child(std::move(player));
}

}  // namespace

BeatConductor::BeatConductor(std::string name) : Node(std::move(name)) {}

const Clock& BeatConductor::_clock() const { return tree() ? tree()->clock() : SystemClock::instance(); }
std::int64_t BeatConductor::_now() const { return _clock().usec(); }

void BeatConductor::use_music_player(std::unique_ptr<SoundPlayer> player) {
  SoundPtr sound;
  if (_music) {
    // Taken before remove_child, because the old player cannot be read once it is removed; the new
    // player then continues with the same sound.
    sound = _music->sound();
    remove_child(_music);
    _music = nullptr;
  }
  if (!player) return;
  _music = make_player(*this, std::move(player), "Music", MUSIC_GAIN_DB);
  if (sound) _music->set_sound(std::move(sound));
}

void BeatConductor::setup(const BeatMap& map) {
  stop();
  _map = map;
  if (!_page) {
    if (!_music) _music = make_player(*this, std::make_unique<SoundPlayer>(), "Music", MUSIC_GAIN_DB);
    SoundPtr sound = map.audio_path.empty() ? nullptr : load_sound(map.audio_path);
    if (sound) sound->set_loop(true);
    // A length of 0 makes the loop term in song_time vanish when there is no sound.
    _loop_len = sound ? sound->length_s() : 0.0;
    _music->set_sound(std::move(sound));
  }
  if (!_click) {
    _click = make_player(*this, std::make_unique<SoundPlayer>(), "Click", CLICK_GAIN_DB);
    _click->set_sound(load_sound(CLICK_PATH));
  }
  if (!_accent) {
    _accent = make_player(*this, std::make_unique<SoundPlayer>(), "Accent", ACCENT_GAIN_DB);
    _accent->set_sound(load_sound(ACCENT_PATH));
  }
}

void BeatConductor::start() {
  const std::int64_t now = _now();
  _loop_count = 0;
  _last_raw = 0.0;
  _last_time = 0.0;
  // Beat 0 must count as new, so the last signalled beat starts one below it.
  _last_beat = -1;
  _fallback = false;
  _fallback_origin = now;
  _stall_start = now;
  _paused_since = -1;
  if (_page) {
    _page->start_music(_map.id);
  } else if (_music) {
    _music->stop();
    _music->play(0.0);
  }
  _running = true;
}

void BeatConductor::stop() {
  _running = false;
  if (_music) _music->stop();
}

void BeatConductor::pause_clock() {
  if (_paused_since < 0) _paused_since = _now();
}

void BeatConductor::resume_clock() {
  if (_paused_since < 0) return;
  // Both origins move by the length of the pause. With a fallback origin at 10 s, a pause at 15 s
  // and a resume at 17 s, the origin becomes 12 s and the song time goes on from 5 s.
  const std::int64_t gap = _now() - _paused_since;
  _fallback_origin += gap;
  _stall_start += gap;
  _paused_since = -1;
}

double BeatConductor::song_time() {
  if (!_running) return 0.0;
  if (_paused_since >= 0) return _last_time;
  double t = 0.0;
  if (_page) {
    t = _page->song_time();
  } else if (_fallback) {
    t = static_cast<double>(_now() - _fallback_origin) / 1e6;
  } else {
    double raw = 0.0;
    double latency = 0.0;
    if (_music) {
      raw = _music->position_s();
      if (const Mixer* m = _music->mixer()) {
        raw += m->seconds_since_mix();
        latency = m->output_latency();
      }
    }
    // Half a loop separates a wrap from jitter. In a 60 s loop, 59.9 to 0.1 counts as a wrap (30.1
    // < 59.9), while 59.9 to 59.8 does not.
    if (raw + _loop_len / 2.0 < _last_raw) ++_loop_count;
    _last_raw = raw;
    t = _loop_count * _loop_len + raw - latency;
  }
  if (!(t >= _last_time)) t = _last_time;  // NaN from the page holds too
  _last_time = t;
  return t;
}

double BeatConductor::song_time_at(std::int64_t usec) {
  const double t = song_time();
  if (!_running) return t;
  // While paused, the age of a press is measured from the pause, since the song time stopped
  // there. A press stamped later than the reference gets age 0 instead of a time ahead of the
  // song.
  const std::int64_t reference = _paused_since >= 0 ? _paused_since : _now();
  return t - static_cast<double>(std::max<std::int64_t>(0, reference - usec)) / 1e6;
}

double BeatConductor::current_beat() { return _map.time_to_beat(song_time()); }

bool BeatConductor::is_audio_clock() { return _page ? _page->audio_running() : !_fallback; }

void BeatConductor::_stall_check(std::int64_t now) {
  if (_fallback) return;
  if (!_music || _music->position_s() > 0.0) {
    _stall_start = now;
    return;
  }
  if (static_cast<double>(now - _stall_start) / 1e6 <= STALL_TIMEOUT_S) return;
  console::warn(STALL_WARNING);
  _fallback = true;
  // The origin is backdated so the time continues without a jump: 1.5 s reached at clock 20 s
  // gives an origin of 18.5 s.
  _fallback_origin = now - std::llround(_last_time * 1e6);
}

void BeatConductor::process(double) {
  if (!_running) return;
  // A pause holds the song time; the stall timer waits with it.
  if (!_page && _paused_since < 0) _stall_check(_now());
  const double b = std::floor(current_beat());
  // The negated test also rejects NaN, and the upper bound keeps the cast to int defined. A frame
  // that goes from beat 3 to beat 6 signals only 6.
  if (!(b > _last_beat) || b > std::numeric_limits<int>::max()) return;
  _last_beat = static_cast<int>(b);
  const bool accent = _map.is_accent(b);
  if (metronome_enabled) {
    SoundPlayer* sound = accent ? _accent : _click;
    if (sound) sound->play();
  }
  beat.emit(_last_beat, accent);
}

}  // namespace zel
