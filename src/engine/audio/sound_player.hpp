#pragma once
// A scene node that plays one sound through the mixer: the game's music, clicks and hits.
//
// Plays overlap as one-shot voices up to `voice_limit` (1 by default, so a new play restarts
// the sound); one play more cuts the oldest voice. `gain_db` applies to every voice, at once
// to the playing ones (ramped by the mixer). `paused` holds every voice where it is; the
// player is also held while its node cannot process (SceneTree::set_paused and its PauseRule),
// re-checked when the tree's pause changes and when the node enters the tree. Leaving the tree
// stops the player.
//
// `position_s` is the newest voice's place in the sound, in seconds of the sound's own frames,
// wrapping with its loop; with the mixer's seconds_since_mix() it is one consistent reading
// (mixer.hpp). It is virtual so that tests of the music clock can script it (wrap, jitter,
// stall) in a subclass.
//
// The player uses the mixer given with set_mixer, or else Mixer::main() (the open device's),
// taken at its first play; with no mixer at all it plays nothing.
#include <string>
#include <vector>

#include "engine/audio/mixer.hpp"
#include "engine/audio/sound.hpp"
#include "engine/scene/node.hpp"

namespace zel {

class SoundPlayer : public Node {
 public:
  explicit SoundPlayer(std::string name = "SoundPlayer");
  ~SoundPlayer() override;
  std::string_view type_name() const override { return "SoundPlayer"; }

  // Replacing the sound stops what plays.
  void set_sound(SoundPtr sound);
  const SoundPtr& sound() const { return _sound; }

  void set_gain_db(double db);
  double gain_db() const { return _gain_db; }
  // At least 1.
  void set_voice_limit(int limit);
  int voice_limit() const { return _voice_limit; }

  void set_mixer(Mixer* mixer);
  Mixer* mixer() const;

  // Starts a voice at from_s seconds into the sound (and clears `paused`).
  void play(double from_s = 0.0);
  void stop();
  // True while a voice plays or is held by a pause.
  bool playing() const;
  void set_paused(bool paused);
  bool paused() const { return _paused; }

  virtual double position_s() const;
  double length_s() const { return _sound ? _sound->length_s() : 0.0; }

  // A voice reached the end of a sound that does not loop. Emitted when the mixer learns of it,
  // in the audio output's update() at the start of a frame (Mixer::refresh).
  Signal<> ended;

 protected:
  void on_enter_tree() override;
  void on_exit_tree() override;

 private:
  Mixer* _bind();
  bool _held() const;
  void _apply_pause();
  void _prune();
  void _on_voice_ended(VoiceId id);

  SoundPtr _sound;
  double _gain_db = 0.0;
  int _voice_limit = 1;
  bool _paused = false;
  MixerHandle _mixer;
  bool _has_mixer = false;
  ScopedConnection _ended_link;
  ScopedConnection _pause_link;
  std::vector<VoiceId> _voices;  // oldest first
};

}  // namespace zel
