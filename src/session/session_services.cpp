/*
 * Connects the session's service interfaces to something that runs: a music clock that forwards to
 * the BeatConductor, a HUD that turns events into short texts, and recorders for the stage and the
 * mastery. The HUD methods store what they were last told in public fields, and commands, crashes
 * and hits also go to the console under the "hud" tag. The arena rebuilds its children on each
 * build, while the mastery appends a line per call.
 */
#include "session/session_services.hpp"

#include <cmath>

#include "core/console.hpp"
#include "core/strf.hpp"
#include "engine/platform/host_info.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/nodes.hpp"
#include "engine/platform/input_event.hpp"
#include "rules/move_graph.hpp"
#include "session/beat_conductor.hpp"

namespace zel {

// The clock holds only a reference, so the conductor must outlive it.
double ConductorClock::song_time() { return _conductor.song_time(); }
double ConductorClock::song_time_at(std::int64_t usec) { return _conductor.song_time_at(usec); }
double ConductorClock::current_beat() { return _conductor.current_beat(); }
// Reads and writes the conductor's own flag in place of the one in MusicClock, so a change made
// directly on the conductor is seen here too.
bool ConductorClock::metronome_enabled() { return _conductor.metronome_enabled; }
void ConductorClock::set_metronome_enabled(bool on) { _conductor.metronome_enabled = on; }
void ConductorClock::pause_clock() { _conductor.pause_clock(); }
void ConductorClock::resume_clock() { _conductor.resume_clock(); }
void ConductorClock::stop() { _conductor.stop(); }
bool ConductorClock::is_audio_clock() { return _conductor.is_audio_clock(); }
void ConductorClock::set_web_audio(std::optional<HostPage> page) { _conductor.set_web_audio(std::move(page)); }

namespace {

// lround rounds halves away from zero, so 12.5 gives 13 and -12.5 gives -13. The cast matches the
// int that %d expects.
int whole_ms(double ms) { return static_cast<int>(std::lround(ms)); }

// Falls back to the id when the graph has no such move or the move has no display name, so the
// text still names something.
std::string display_name_of(const MoveGraph& graph, const std::string& id) {
  const MoveDefinition* move = graph.get_move(id);
  return move && !move->display_name.empty() ? move->display_name : id;
}

}  // namespace

std::string ConsoleHud::calibration_offset_text(double offset_ms) {
  return strf("Calibração de entrada: %+d ms", whole_ms(offset_ms));
}

// Without samples there is no mean to show, so a prompt to press on the beat takes its place. A
// positive mean means late presses: 12.6 over 8 samples reads "+13 ms (atrasado)".
std::string ConsoleHud::calibration_mean_text(double mean_delta_ms, int samples, double suggestion_ms) {
  if (samples <= 0) return "Desvio médio: aguardando comandos (aperte no beat)";
  return strf("Desvio médio (últimos %d): %+d ms (%s) · sugestão %+d ms", samples, whole_ms(mean_delta_ms),
              mean_delta_ms > 0.0 ? "atrasado" : "adiantado", whole_ms(suggestion_ms));
}

std::string ConsoleHud::breakdown_text(const ScoreResult& score) {
  const ScoreMetrics& m = score.metrics;
  return strf("Musicalidade %.0f · Execução %.0f · Flow %.0f · Variedade %.0f · Composição %.0f", m.musicality,
              m.execution, m.flow, m.variety, m.composition);
}

void ConsoleHud::show_command(const CommandEvent& event, const MoveGraph& graph) {
  if (event.accepted) {
    verdict = strf("%s %+.0f ms", event.timing.grade.c_str(), event.timing.delta_ms);
  } else {
    verdict = strf("REJEITADO(%s) %s", event.reason_code.c_str(), event.reason.c_str());
  }
  // A command that asked for no particular move is logged under its action instead.
  const std::string move = event.requested_move.empty() ? event.action : display_name_of(graph, event.requested_move);
  console::tagged("hud", strf("#%d %s: %s", event.seq, move.c_str(), verdict.c_str()));
}

void ConsoleHud::show_crash() {
  verdict = "CRASH";
  ++crashes;
  console::tagged("hud", "CRASH");
}

void ConsoleHud::show_intent(const EngineEvent& event, const MoveGraph&) {
  // Other intent records leave the verdict as it was.
  if (event.type() == EventType::IntentCancelled) verdict = "CANCELADO";
}

void ConsoleHud::on_segment(const MoveStartEvent&, const MoveGraph&) {}

void ConsoleHud::show_hit(const std::string& move_name, int count, bool accent, bool phrase_start,
                          const std::string& grade) {
  // The start of a phrase outranks the bar accent, and the count is shown only when neither flag
  // is set.
  const std::string where = phrase_start ? "NO 1 DA FRASE" : accent ? "NO 1 DO COMPASSO" : strf("NO TEMPO %d", count);
  last_hit = strf("CRAVOU %s %s %s", move_name.c_str(), where.c_str(), grade.c_str());
  console::tagged("hud", last_hit);
}

void ConsoleHud::late_input(DeviceEvent& event) {
  const auto* key = event.as<DeviceEvent::Key>();
  // `as` gives null for an event that is not a key. Releases and auto-repeats are ignored, so
  // holding the key asks for the pause once.
  if (!key || !key->pressed || key->echo || HostInfo::current().web) return;
  if (key->physical != KeyId::Escape && key->physical != KeyId::P) return;
  // Claimed only after all the tests have passed, so other keys stay unclaimed.
  event.claim();
  pause_requested.emit();
}

void ConsoleHud::update_state(const MoveDefinition* move, const std::string& stance, const NextMoveInfo& next,
                              double flow, double balance, double beat, double bpm, bool metronome) {
  // The values fill State by position. Flow, balance, beat and bpm are all doubles, so reordering
  // those fields would mix them up without a compile error.
  state = State{move ? move->id : "", stance, next, flow, balance, beat, bpm, metronome};
}

void ConsoleHud::update_calibration(double offset_ms, double mean_delta_ms, int samples, double suggestion_ms) {
  calibration_offset = calibration_offset_text(offset_ms);
  calibration_mean = calibration_mean_text(mean_delta_ms, samples, suggestion_ms);
}

// Empties the stage first, so a repeated build does not stack a second floor and light on the old
// ones. The disc's radius is 4.05 for the plaza and 2.6 for the mat.
void RecordingArena::build(bool value) {
  while (child_count() > 0) remove_child(child(0));
  auto floor = std::make_unique<MeshInstance3D>("Floor");
  floor->set_mesh(primitives::disc(static_cast<float>(value ? PLAZA_RADIUS : MAT_RADIUS), 0.02f, 48));
  floor->material_override = Material::standard(glm::vec4(0.55f, 0.53f, 0.5f, 1.0f), 0.8f, 0.0f);
  add_child(std::move(floor));
  auto light = std::make_unique<Light3D>(LightKind::Point, "Light");
  light->light.energy = 4.0f;
  light->light.range = 12.0f;
  light->set_position({0.0f, 4.0f, 0.0f});
  // The move gives the light away and leaves the pointer null, so its settings have to be made
  // before this.
  add_child(std::move(light));
  plaza = value;
  assembled = true;
  ++builds;
}

void RecordingMastery::command(const CommandEvent& event) { calls.push_back(strf("command %d", event.seq)); }

// Only the event's id is recorded, so a null move makes no difference.
void RecordingMastery::presented(const MoveStartEvent& event, const MoveDefinition*) {
  calls.push_back("presented " + event.move_id);
}

// Two fixed decimals keep the lines predictable to compare: beat 2.5 is stored as "tick 2.50".
void RecordingMastery::tick(double beat) { calls.push_back(strf("tick %.2f", beat)); }

void RecordingMastery::crash(double beat) { calls.push_back(strf("crash %.2f", beat)); }

}  // namespace zel
