/*
 * Turns engine and graph state into the small values and texts the HUD shows. NextMoveInfo::of
 * reads the engine and to_json writes the result out, while stance_label and mode_text build their
 * texts from their arguments alone. Nothing is kept between calls.
 */
#include "session/hud_feed.hpp"

#include <cmath>

#include "core/strf.hpp"
#include "rules/combo_engine.hpp"
#include "rules/move_definition.hpp"
#include "rules/move_graph.hpp"

namespace zel {

NextMoveInfo NextMoveInfo::of(const ComboEngine& engine, const MoveDefinition* shown, double visual_beat) {
  NextMoveInfo info;
  std::string pending = engine.pending_move_id();
  // With no move shown, any pending move counts as different and is reported.
  if (!pending.empty() && (!shown || pending != shown->id)) {
    info.empty = false;
    const MoveDefinition* move = engine.graph ? engine.graph->get_move(pending) : nullptr;
    // A pending id the graph does not know, or an engine without a graph, shows the raw id.
    info.name = move ? move->display_name : pending;
    // No buffered command: the exit beat is infinite and so is the wait.
    info.wait_beats = engine.pending_exit_beat() - visual_beat;
    info.pending = engine.graph && engine.graph->uses_intent() && engine.pending_intent().has_value();
  } else if (engine.locked_until > engine.now_beat) {
    // The lock is measured against the engine's own now_beat, not visual_beat, and has ended once
    // the two are equal.
    info.empty = false;
    info.recovering = true;
  }
  return info;
}

Json NextMoveInfo::to_json() const {
  if (empty) return Json::object();
  if (recovering) return Json{{"recovering", true}};
  return Json{{"name", name},
              {"wait_beats", std::isfinite(wait_beats) ? Json(wait_beats) : Json(nullptr)},
              {"pending", pending}};
}

std::string stance_label(const MoveGraph& graph, const MoveDefinition* move) {
  if (!move) return "";
  if (move->is_bridge) {
    std::string from = move->entry_stances.empty() ? "" : move->entry_stances.front();
    return from + " → " + move->exit_stance;
  }
  const Stance* stance = graph.stances.find(move->exit_stance);
  return stance ? stance->label : move->exit_stance;
}

std::string mode_text(const ModeTextInput& in) {
  std::string place;
  if (in.assisted_training) {
    place = "TREINO COM BBOY TAVICO";
  } else if (in.chapter) {
    place = "CAPÍTULO 1 · TREINO";
  } else {
    std::string version = in.catalog_version;
    // Only ASCII letters change, so the bytes of accented UTF-8 letters pass through intact.
    for (char& c : version)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    place = "TREINO LIVRE · " + version;
  }
  // lround has no usable result for infinity or NaN, hence the 0; 94.5 shows as 95.
  long bpm = std::isfinite(in.bpm) ? std::lround(in.bpm) : 0;
  std::string text = strf("%ld BPM · %s", bpm, place.c_str());
  if (in.touch_simplified) text += " · SIMPLIFICADO";
  if (in.demonstration) text += " · DEMONSTRAÇÃO";
  return text;
}

}  // namespace zel
