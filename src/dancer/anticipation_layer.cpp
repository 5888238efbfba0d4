/*
 * Keeps a list of weighted preparations that rise toward an exit beat and fade out once released.
 * The catalog fills the profiles and timings; begin() then adds a preparation, retimes a matching
 * one, or gives a short pulse, deferring the real build when the exit is far off. The release
 * calls only mark where a fade starts. update() starts deferred builds, times out overdue entries,
 * moves the weights and drops finished entries, so the weight read-outs show its last pass.
 * Positions are in beats, names ending in _s hold seconds, and seconds_per_beat converts between
 * them and must not be zero.
 */
#include "dancer/anticipation_layer.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "core/console.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"
#include "engine/math/rotation.hpp"

namespace zel {

namespace {

double number_or(const Json& obj, std::string_view key, double def) {
  const Json* v = json::find(obj, key);
  return v && json::is_number(*v) ? json::as_num(*v) : def;
}

std::optional<Json> read_catalog(std::string_view path) {
  std::optional<std::filesystem::path> file;
  const std::filesystem::path given{std::string(path)};
  if (given.is_absolute())
    file = given;
  else
    file = paths::packaged(path);
  return file ? json::load_object(*file) : std::nullopt;
}

}  // namespace

AnticipationProfile AnticipationProfile::from_json(const Json& j) {
  AnticipationProfile p;
  if (!j.is_object()) return p;
  const Json torso = json::get_object(j, "torso");
  for (auto it = torso.begin(); it != torso.end(); ++it) {
    Torso t;
    t.bone = it.key();
    t.flex = number_or(it.value(), "flex", 0.0);
    t.twist = number_or(it.value(), "twist", 0.0);
    t.twist_spin = number_or(it.value(), "twist_spin", 0.0);
    t.side = number_or(it.value(), "side", 0.0);
    p.torso.push_back(std::move(t));
  }
  const Json legs = json::get_object(j, "legs");
  p.legs_gather = number_or(legs, "gather", 0.0);
  p.legs_bend = number_or(legs, "bend", 0.0);
  const Json arms = json::get_object(j, "arms");
  p.arms_reach = number_or(arms, "reach", 0.0);
  p.arms_bend = number_or(arms, "bend", 0.0);
  p.hips_drop = number_or(j, "hips_drop", 0.0);
  return p;
}

// ------------------------------------------------------------------------------ catalog

AnticipationLayer AnticipationLayer::load_from_file(std::string_view path) {
  AnticipationLayer layer;
  layer.configure(path);
  return layer;
}

bool AnticipationLayer::configure(std::string_view path) {
  std::optional<Json> data = read_catalog(path);
  if (!data) {
    console::error(strf("AnticipationLayer: catálogo inválido em %s", std::string(path).c_str()));
    return false;
  }
  return configure_from(*data, path);
}

bool AnticipationLayer::configure_from(const Json& catalog, std::string_view where) {
  if (!catalog.is_object()) {
    console::error(strf("AnticipationLayer: catálogo inválido em %s", std::string(where).c_str()));
    return false;
  }
  version = json::get_str(catalog, "version", "");
  // Running preparations hold their own shared pointer and go on with the old profile; deferred
  // ones are looked up by key when they start.
  profiles.clear();
  const Json list = json::get_object(catalog, "profiles");
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (!it.value().is_object()) continue;
    profiles[it.key()] = std::make_shared<const AnticipationProfile>(AnticipationProfile::from_json(it.value()));
  }
  // An absent key leaves the current value in place, so a second catalog changes only the timings
  // it names.
  attack_s = number_or(catalog, "attack_s", attack_s);
  initial_level = number_or(catalog, "initial_level", initial_level);
  handoff_beats = number_or(catalog, "handoff_beats", handoff_beats);
  supersede_s = number_or(catalog, "supersede_s", supersede_s);
  cancel_s = number_or(catalog, "cancel_s", cancel_s);
  timeout_beats = number_or(catalog, "timeout_beats", timeout_beats);
  pulse_beats = number_or(catalog, "pulse_beats", pulse_beats);
  // This value and the next go back to fixed defaults instead: a catalog without max_build_beats
  // switches deferred builds off, whatever was loaded before.
  max_build_beats = number_or(catalog, "max_build_beats", 0.0);
  ack_level = number_or(catalog, "ack_level", 0.6);
  intensity = number_or(catalog, "intensity", intensity);
  return true;
}

std::string AnticipationLayer::profile_key(std::string_view first_segment, std::string_view from_stance,
                                           bool repeat) const {
  // A repeat ignores the segment name. With segment "spin" and stance "open" the order is
  // "spin@open", then "spin", then an empty key, which begin() refuses.
  const std::string base = repeat ? std::string("accent") : std::string(first_segment);
  std::string with_stance = base + "@" + std::string(from_stance);
  if (profiles.count(with_stance)) return with_stance;
  if (profiles.count(base)) return base;
  return "";
}

AnticipationProfilePtr AnticipationLayer::_profile(const std::string& key) const {
  auto it = profiles.find(key);
  return it == profiles.end() ? nullptr : it->second;
}

// ------------------------------------------------------------------------------ envelope

double AnticipationLayer::progress(const AnticipationPrep& prep, double beat) {
  const double span = prep.exit_beat - prep.build_beat;
  // A pulse has equal build and exit beats; it counts as fully built, and the division by zero is
  // avoided.
  if (span <= EPSILON) return 1.0;
  return std::clamp((beat - prep.build_beat) / span, 0.0, 1.0);
}

double AnticipationLayer::envelope(const AnticipationPrep& prep, double beat, double lead_s) const {
  // lead_s moves only the attack ahead, not the build: with attack_s 0.2 and lead_s 0.1, a
  // preparation begun on this very beat is already halfway through its attack time.
  const double age = (beat - prep.attack_beat) * seconds_per_beat + lead_s;
  // A catalog without an attack time rises at once.
  const double attack = attack_s > 0.0 ? smoothstep(age / attack_s) : 1.0;
  const double build = initial_level + (1.0 - initial_level) * smoothstep(progress(prep, beat));
  return attack * build;
}

// ------------------------------------------------------------------------------ decisions

void AnticipationLayer::_trail(std::string_view event, std::int64_t seq, const std::string& key, double beat,
                               std::string_view reason) {
  history.push_back({std::string(event), seq, key, beat, std::string(reason)});
  while (history.size() > HISTORY_LIMIT) history.pop_front();
}

void AnticipationLayer::_release(AnticipationPrep& prep, const std::string& reason, double beat, double length) {
  prep.fade_start = beat;
  prep.fade_len = std::max(length, EPSILON);
  // Negative means not yet captured. At the first fading pass update() stores the weight left by
  // the pass before, so the fade starts without a jump even if the attack was unfinished.
  prep.fade_from = -1.0;
  prep.reason = reason;
  _trail("release", prep.seq, prep.key, beat, reason);
}

void AnticipationLayer::_drop_deferred(std::int64_t seq) {
  if (seq < 0)
    deferred.clear();
  else
    std::erase_if(deferred, [seq](const DeferredPrep& d) { return d.seq == seq; });
}

AnticipationPrep AnticipationLayer::_pulse(std::int64_t seq, const std::string& key, double beat_now,
                                           const std::string& reason) const {
  AnticipationPrep p;
  p.seq = seq;
  p.key = key;
  p.profile = _profile(key);
  p.attack_beat = p.build_beat = p.exit_beat = beat_now;
  p.weight = 0.0;
  // Rises for half of pulse_beats and fades over the other half: with pulse_beats 1 at beat 10,
  // the fade runs from 10.5 to 11.
  p.fade_start = beat_now + pulse_beats / 2.0;
  p.fade_len = std::max(pulse_beats / 2.0, EPSILON);
  p.fade_from = -1.0;
  p.reason = reason;
  return p;
}

bool AnticipationLayer::begin(std::int64_t seq, const std::string& key, double beat_now, double exit_beat) {
  if (!enabled || key.empty() || !profiles.count(key)) {
    _trail("skip", seq, key, beat_now);
    return false;
  }
  const bool accent = key.starts_with("accent");

  // Far ahead: acknowledge now, build later.
  if (max_build_beats > 0.0 && !accent && exit_beat - beat_now > max_build_beats + pulse_beats) {
    // The limit above includes pulse_beats so that the acknowledging pulse is over before the
    // build starts. With max_build_beats 4 and pulse_beats 1, beat 10 and exit 20 give a pulse
    // until 11 and a build from 16. A build already waiting under this key is only retimed,
    // without a second pulse.
    for (DeferredPrep& d : deferred) {
      if (d.key != key) continue;
      d.seq = seq;
      d.at = exit_beat - max_build_beats;
      d.exit_beat = exit_beat;
      _trail("retarget", seq, key, beat_now);
      return true;
    }
    // A different key takes the place of whatever was waiting.
    deferred.clear();
    AnticipationPrep ack = _pulse(seq, key, beat_now, "ack");
    ack.scale = ack_level;
    preps.push_back(std::move(ack));
    deferred.push_back({seq, key, exit_beat - max_build_beats, exit_beat});
    _trail("ack", seq, key, beat_now);
    return true;
  }

  // Too late for a build: only an accent still pulses.
  if (exit_beat <= beat_now + EPSILON || (accent && exit_beat - beat_now < pulse_beats / 2.0)) {
    if (!accent) {
      _trail("skip", seq, key, beat_now);
      return false;
    }
    preps.push_back(_pulse(seq, key, beat_now, "pulse"));
    _trail("pulse", seq, key, beat_now);
    return true;
  }

  // The same preparation again (or revived after being superseded in this frame): move its
  // build toward the new exit without a jump.
  for (AnticipationPrep& p : preps) {
    if (p.key != key) continue;
    // The reason text is compared exactly, so only an entry released as "superseded" at this same
    // beat is revived. Others are left to fade while a new one is added.
    const bool revivable = p.reason == "superseded" && std::abs(p.fade_start - beat_now) <= EPSILON;
    if (!p.live() && !revivable) continue;
    const double progress_now = progress(p, beat_now);
    p.seq = seq;
    p.exit_beat = exit_beat;
    // Solves for the build beat that keeps progress the same under the new exit. Build 0, exit 4
    // and beat 2 mean progress 0.5; a new exit of 6 gives (2 - 3) / 0.5 = -2, and (2 + 2) / 8 is
    // 0.5 again. At progress 1 the divisor would be zero. attack_beat stays, so the attack does
    // not replay.
    p.build_beat = progress_now >= 1.0 ? beat_now : (beat_now - progress_now * exit_beat) / (1.0 - progress_now);
    p.fade_start = AnticipationPrep::LIVE;
    p.fade_from = -1.0;
    p.reason.clear();
    _trail("retarget", seq, key, beat_now);
    return true;
  }

  AnticipationPrep p;
  p.seq = seq;
  p.key = key;
  p.profile = _profile(key);
  p.attack_beat = p.build_beat = beat_now;
  p.exit_beat = exit_beat;
  preps.push_back(std::move(p));
  _trail("begin", seq, key, beat_now);
  return true;
}

void AnticipationLayer::on_segment_played(std::int64_t cause_seq, double beat_now) {
  // Without this, a build still waiting for the same cause would start after its segment is
  // already playing.
  _drop_deferred(cause_seq);
  for (AnticipationPrep& p : preps)
    if (p.live() && p.seq == cause_seq) _release(p, "handoff", beat_now, handoff_beats);
}

void AnticipationLayer::release(std::int64_t seq, const std::string& reason, double beat_now) {
  _drop_deferred(seq);
  for (AnticipationPrep& p : preps)
    if (p.live() && p.seq == seq) _release(p, reason, beat_now, supersede_s / seconds_per_beat);
}

// at_beat may lie ahead: update() follows the envelope until that beat and fades from there.
void AnticipationLayer::release_all(const std::string& reason, double at_beat) {
  deferred.clear();
  for (AnticipationPrep& p : preps)
    if (p.live()) _release(p, reason, at_beat, cancel_s / seconds_per_beat);
}

void AnticipationLayer::clear() {
  preps.clear();
  deferred.clear();
}

void AnticipationLayer::update(double beat_now, double lead_s) {
  // Deferred builds whose time has come start, in list order.
  for (auto it = deferred.begin(); it != deferred.end();) {
    if (it->at > beat_now + EPSILON) {
      ++it;
      continue;
    }
    AnticipationProfilePtr profile = _profile(it->key);
    if (profile) {
      AnticipationPrep p;
      p.seq = it->seq;
      p.key = it->key;
      p.profile = std::move(profile);
      p.attack_beat = p.build_beat = beat_now;
      p.exit_beat = it->exit_beat;
      preps.push_back(std::move(p));
      _trail("begin", it->seq, it->key, beat_now);
    } else {
      // The catalog was replaced while the build waited and no longer has its key.
      _trail("skip", it->seq, it->key, beat_now);
    }
    it = deferred.erase(it);
  }

  const double lead_beats = lead_s / seconds_per_beat;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < preps.size(); ++i) {
    AnticipationPrep& p = preps[i];
    bool done = false;
    if (p.live() && beat_now > p.exit_beat + timeout_beats)
      _release(p, "timeout", beat_now, cancel_s / seconds_per_beat);
    // Tested after the timeout, so an entry released just above starts fading in the same pass.
    if (beat_now + EPSILON >= p.fade_start) {
      if (p.fade_from < 0.0) p.fade_from = p.weight;
      // The lead brings the end of the fade forward: with a lead of 0.1 beats, a fade of 0.5 beats
      // is done 0.4 beats after its start.
      const double k = (beat_now + lead_beats - p.fade_start) / p.fade_len;
      p.weight = p.fade_from * (1.0 - smoothstep(k));
      done = k >= 1.0;
    } else {
      p.weight = envelope(p, beat_now, lead_s);
    }
    if (done) continue;
    // Survivors close up in list order; the test avoids moving an element onto itself.
    if (kept != i) preps[kept] = std::move(p);
    ++kept;
  }
  preps.resize(kept);
}

// ------------------------------------------------------------------------------ read-outs

AnticipationMix AnticipationLayer::mix() const {
  AnticipationMix out;
  mix_into(out);
  return out;
}

// The threshold tests the raw weight; intensity and scale apply only to the output. At intensity
// 1, a weight of 0.5 with scale 0.6 goes out as 0.3.
void AnticipationLayer::mix_into(AnticipationMix& out) const {
  out.clear();
  for (const AnticipationPrep& p : preps)
    if (p.weight > MIX_THRESHOLD) out.push_back({p.profile, p.weight * intensity * p.scale});
}

double AnticipationLayer::total_weight() const {
  double sum = 0.0;
  for (const AnticipationPrep& p : preps) sum += p.weight;
  return sum;
}

std::vector<std::int64_t> AnticipationLayer::active_seqs() const {
  std::vector<std::int64_t> out;
  // An acknowledging pulse counts although its fade is already set, because it stands for a
  // deferred build. Once the pulse has ended, the seq is missing here until that build begins.
  for (const AnticipationPrep& p : preps)
    if (p.live() || p.reason == "ack") out.push_back(p.seq);
  return out;
}

double AnticipationLayer::weight_of(std::int64_t seq) const {
  for (const AnticipationPrep& p : preps)
    if (p.seq == seq) return p.weight;
  return 0.0;
}

}  // namespace zel
