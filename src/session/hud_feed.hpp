#pragma once
// What the training session hands the HUD each frame, built from the engine and the graph:
// the next move (NextMoveInfo), the stance label of the move shown and the mode line.
//
// The session's _update_hud (beat):
//   const MoveDefinition* move = engine.current_move();   (the last presented move in the
//                                                          opponent's round of a battle)
//   hud.update_state(move, stance_label(graph, move), NextMoveInfo::of(engine, move, beat), ...);
//   hud.set_mode_text(mode_text(ModeTextInput{...}));
#include <limits>
#include <string>

#include "core/json.hpp"

namespace zel {

class ComboEngine;
class MoveDefinition;
class MoveGraph;

struct NextMoveInfo {
  bool empty = true;
  std::string name;         // the pending move's display name
  double wait_beats = 0.0;  // beats until it starts; infinite while it is only a queued segment
  bool pending = false;     // the intent rules hold a pending intent
  bool recovering = false;  // no pending move and the engine is locked after a crash

  // The pending move when it differs from the move shown; else recovering while locked; else
  // empty. visual_beat is the frame's beat.
  static NextMoveInfo of(const ComboEngine& engine, const MoveDefinition* shown, double visual_beat);
  // {} when empty; wait_beats infinite is written as null.
  Json to_json() const;
};

// A move's exit stance label (the id when the graph has no such stance); for a bridge
// "<first entry stance> → <exit stance>" by id. "" without a move.
std::string stance_label(const MoveGraph& graph, const MoveDefinition* move);

struct ModeTextInput {
  double bpm = 95.0;
  bool chapter = false;            // a chapter graph
  std::string catalog_version;     // of the graph
  bool assisted_training = false;  // training as the mentor
  bool touch_simplified = false;   // the touch pad shows in its "simplificado" mode
  bool demonstration = false;      // an autoplay demonstration runs
};

// "%d BPM · <place>" with " · SIMPLIFICADO" and " · DEMONSTRAÇÃO" as they apply; the place is
// "TREINO COM BBOY TAVICO" in assisted training, else "CAPÍTULO 1 · TREINO" on a chapter
// graph, else "TREINO LIVRE · <catalog version in upper case>". (The battle's texts are the
// battle's.)
std::string mode_text(const ModeTextInput& input);

}  // namespace zel
