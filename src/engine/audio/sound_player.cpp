/*
 * Keeps a list of mixer voice ids, oldest first, and turns calls on the node into calls on those
 * voices. play() binds a mixer, drops dead ids, cuts the oldest voices to make room and appends
 * the new one; the mixer's voice_ended signal takes an id out again and raises ended. The bound
 * mixer is looked up through its handle on each use, and a null result counts as having no mixer.
 */
#include "engine/audio/sound_player.hpp"

#include <algorithm>

#include "engine/scene/tree.hpp"

namespace zel {

SoundPlayer::SoundPlayer(std::string name) : Node(std::move(name)) {}

SoundPlayer::~SoundPlayer() { stop(); }

void SoundPlayer::set_sound(SoundPtr sound) {
  stop();
  _sound = std::move(sound);
}

void SoundPlayer::set_gain_db(double db) {
  _gain_db = db;
  Mixer* m = _mixer.get();
  if (!m) return;
  for (VoiceId id : _voices) m->set_gain(id, db_to_gain(db));
}

void SoundPlayer::set_voice_limit(int limit) {
  _voice_limit = std::max(1, limit);
  Mixer* m = _mixer.get();
  _prune();
  while (m && static_cast<int>(_voices.size()) > _voice_limit) {
    m->stop(_voices.front());
    _voices.erase(_voices.begin());
  }
}

void SoundPlayer::set_mixer(Mixer* mixer) {
  // Must run while _mixer still names the old mixer, since the ids in _voices belong to that one.
  stop();
  _has_mixer = mixer != nullptr;
  _mixer = mixer ? mixer->handle() : MixerHandle();
  _ended_link = mixer ? mixer->voice_ended.connect([this](VoiceId id) { _on_voice_ended(id); }) : Connection();
}

Mixer* SoundPlayer::mixer() const { return _has_mixer ? _mixer.get() : Mixer::main(); }

Mixer* SoundPlayer::_bind() {
  if (!_has_mixer || !_mixer.get()) {
    Mixer* m = Mixer::main();
    if (!m) return nullptr;
    set_mixer(m);
  }
  return _mixer.get();
}

// Outside the tree only _paused counts.
bool SoundPlayer::_held() const { return _paused || (is_inside_tree() && !can_process()); }

void SoundPlayer::_prune() {
  Mixer* m = _mixer.get();
  std::erase_if(_voices, [m](VoiceId id) { return !m || !m->is_live(id); });
}

void SoundPlayer::play(double from_s) {
  _paused = false;
  Mixer* m = _bind();
  if (!m || !_sound) return;
  _prune();
  // The test is >= to leave room for one: with a limit of 2 and two live voices, one is cut and
  // the new one makes two again.
  while (static_cast<int>(_voices.size()) >= _voice_limit) {
    m->stop(_voices.front());
    _voices.erase(_voices.begin());
  }
  if (VoiceId id = m->play(_sound, db_to_gain(_gain_db), from_s, _held())) _voices.push_back(id);
}

void SoundPlayer::stop() {
  if (Mixer* m = _mixer.get()) {
    for (VoiceId id : _voices) m->stop(id);
  }
  _voices.clear();
}

bool SoundPlayer::playing() const {
  Mixer* m = _mixer.get();
  if (!m) return false;
  return std::any_of(_voices.begin(), _voices.end(), [m](VoiceId id) { return m->is_live(id); });
}

void SoundPlayer::set_paused(bool paused) {
  _paused = paused;
  _apply_pause();
}

void SoundPlayer::_apply_pause() {
  Mixer* m = _mixer.get();
  if (!m) return;
  const bool held = _held();
  for (VoiceId id : _voices) m->set_paused(id, held);
}

double SoundPlayer::position_s() const {
  Mixer* m = _mixer.get();
  if (!m) return 0.0;
  for (auto it = _voices.rbegin(); it != _voices.rend(); ++it) {
    if (m->is_live(*it)) return m->position_s(*it);
  }
  return 0.0;
}

void SoundPlayer::_on_voice_ended(VoiceId id) {
  auto it = std::find(_voices.begin(), _voices.end(), id);
  if (it == _voices.end()) return;
  // Erased before the signal, so a handler that calls play() finds the list without the ended
  // voice.
  _voices.erase(it);
  ended.emit();
}

void SoundPlayer::on_enter_tree() {
  _pause_link = tree()->pause_changed.connect([this](bool) { _apply_pause(); });
  _apply_pause();
}

void SoundPlayer::on_exit_tree() {
  _pause_link.disconnect();
  stop();
}

}  // namespace zel
