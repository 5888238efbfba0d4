#pragma once
// The training scene's music clock: plays the beat map's track in a loop, tells the song time
// and the beat it falls on, signals each new whole beat (with the metronome's click), and falls
// back to the system clock when the audio does not advance. With a host page (set_web_audio)
// it plays nothing itself: the page plays the music and reports the song time.
//
// Song time, in this order:
//   1. not running: 0 (nothing updated);
//   2. paused (pause_clock): the last song time returned;
//   3. with a page: the page's songTime();
//   4. fallen back: the monotonic time since the fallback origin;
//   5. otherwise raw = the music player's position_s() + its mixer's seconds_since_mix() (one
//      published pair: both come from the mix the frame's audio update took in); when
//      raw + half the loop < the last raw the track has wrapped and the loop count rises; the
//      time is loop count × loop length + raw − the mixer's output_latency();
//   6. never lower than the last song time returned (jitter and latency changes hold it).
// The loop length is the music sound's own length_s() (a WAV loops over its own frames, an Ogg
// over its exact sample count, whatever the output rate).
//
// Every frame while running (process): without a page the stall check runs first (a music
// position that stays at 0 for more than STALL_TIMEOUT_S warns "BeatConductor: áudio não
// avança; usando relógio do sistema." once and hands the clock to the system clock from the
// song time reached, until the next start()); then the newest whole beat above the last one
// signalled plays the accent or click (metronome on) and is emitted: at most one `beat` a
// frame, none below 0.
//
// Monotonic time is the tree's Clock (the virtual clock of a fixed-step run). Presses are
// judged with song_time_at(event time): the song time less the time since the press, so a
// press handled at the frame's start is not judged up to a frame late.
//
// Tests script the audio readings with a SoundPlayer subclass (use_music_player) whose mixer
// is a Mixer subclass (position_s, seconds_since_mix and output_latency are virtual).
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/audio/sound_player.hpp"
#include "engine/scene/node.hpp"
#include "engine/scene/signal.hpp"
#include "rules/beat_map.hpp"
#include "session/host_page.hpp"

namespace zel {

class Clock;

class BeatConductor : public Node {
 public:
  static constexpr double STALL_TIMEOUT_S = 0.4;
  static constexpr double MUSIC_GAIN_DB = -2.0;
  static constexpr double CLICK_GAIN_DB = -6.0;
  static constexpr double ACCENT_GAIN_DB = -4.0;
  static constexpr std::string_view CLICK_PATH = "game/assets/audio/metronome_click.wav";
  static constexpr std::string_view ACCENT_PATH = "game/assets/audio/metronome_accent.wav";
  static constexpr std::string_view STALL_WARNING = "BeatConductor: áudio não avança; usando relógio do sistema.";

  explicit BeatConductor(std::string name = "BeatConductor");
  std::string_view type_name() const override { return "BeatConductor"; }

  // A new whole beat: its index and whether the beat map accents it.
  Signal<int, bool> beat;

  bool metronome_enabled = false;
  const BeatMap& beat_map() const { return _map; }

  // The page as the time source (none: the clock plays the track itself). Set before setup.
  void set_web_audio(std::optional<HostPage> page) { _page = std::move(page); }
  bool has_web_audio() const { return _page.has_value(); }

  // Stops the clock and takes the map; without a page loads its audio file into the music
  // player (a missing file plays nothing, and the stall fallback keeps time); makes the click
  // and accent players the first time.
  void setup(const BeatMap& map);
  // The track from its start, the clock from 0 (with a page: its startMusic(id)).
  void start();
  // Not running; stops the music player (never the page's music).
  void stop();
  // Freeze and unfreeze the song time; a second pause while paused changes nothing.
  void pause_clock();
  void resume_clock();

  double song_time();
  // The song time at monotonic time `usec`: song_time() less the (unpaused) time since then.
  double song_time_at(std::int64_t usec);
  // The visual beat: time_to_beat(song_time()).
  double current_beat();
  // With a page its audioRunning(); otherwise true until the clock fell back.
  bool is_audio_clock();

  bool running() const { return _running; }
  bool paused() const { return _paused_since >= 0; }
  bool fallen_back() const { return _fallback; }
  int loop_count() const { return _loop_count; }
  double loop_length_s() const { return _loop_len; }
  int last_beat_index() const { return _last_beat; }

  // The music player the clock plays and reads, made by the first setup unless given here
  // first (tests: a player with scripted readings). Null with a page.
  void use_music_player(std::unique_ptr<SoundPlayer> player);
  SoundPlayer* music_player() const { return _music; }
  SoundPlayer* click_player() const { return _click; }
  SoundPlayer* accent_player() const { return _accent; }

  // The beat signal (and, without a page, the stall check) of one frame.
  void process(double delta) override;

 private:
  const Clock& _clock() const;
  std::int64_t _now() const;
  void _stall_check(std::int64_t now);

  BeatMap _map;
  std::optional<HostPage> _page;
  SoundPlayer* _music = nullptr;
  SoundPlayer* _click = nullptr;
  SoundPlayer* _accent = nullptr;

  double _loop_len = 0.0;
  int _loop_count = 0;
  double _last_raw = 0.0;
  double _last_time = 0.0;
  int _last_beat = -1;
  bool _fallback = false;
  std::int64_t _fallback_origin = 0;
  std::int64_t _stall_start = 0;
  bool _running = false;
  std::int64_t _paused_since = -1;
};

}  // namespace zel
