#pragma once
// Turns a chapter catalog, at a chosen tempo and tempo mode, into the engine's move catalog
// (one stance per move, bridges from the chapter's links, exit ports and doors from its
// transitions, crash recoveries from its falls) and into the dancer's clip recipe. Both come
// from the same per-move time scales, so a move's length in the graph and its clip's length
// agree when both are made with the same tempo and mode. All functions are static and keep no
// state.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "rules/chapter_animation_catalog.hpp"

namespace zel {

class ChapterEngineAdapter {
 public:
  static constexpr std::string_view START_ENGINE_ID = "ready";
  // Developer file beside the project folder; absent in shipped builds.
  static constexpr std::string_view DEFAULT_BINDING =
      "../reverse_privado/story-chapter1/binding_v8_variacoes.json";
  static constexpr double SOURCE_KEYS_PER_SECOND = 120.0;
  static constexpr double DEFAULT_BPM = 90.0;
  static constexpr std::array<std::string_view, 3> TEMPO_MODES = {"beat", "natural", "fit"};
  static constexpr std::string_view DEFAULT_TEMPO = "beat";
  static constexpr double MAX_STRETCH = 0.125;
  static constexpr double MAX_SLOWDOWN = 1.4;
  static constexpr double MIN_BPM = 60.0;
  static constexpr double MAX_BPM = 140.0;

  // Chapter category -> move family and base quality.
  static std::string family_for(std::string_view category);
  static double quality_for(std::string_view category);

  // ChapterOptions {bpm, tempo, hand_alignment} from the command-line user arguments.
  static Json options_from_args(const std::vector<std::string>& args);

  // Move id -> speed factor (1.0 natural, above 1 slower), in catalog order.
  static Json time_scales(const ChapterAnimationCatalog& catalog, double bpm,
                          std::string_view mode = "natural");
  static double beat_scale(double natural_beats);
  static double fit_scale(double natural_beats);

  static std::string engine_id(const ChapterAnimationCatalog& catalog, std::string_view id);
  static std::string stance_id(const ChapterAnimationCatalog& catalog, std::string_view id);
  static std::string bridge_id(std::string_view source, std::string_view target);
  static std::string crash_bridge_id(std::string_view source, std::string_view recovery);
  static std::string entry_clip_id(std::string_view target, std::string_view source);
  // Milliseconds at natural speed -> beats, rounded to 0.0001.
  static double beats(double ms, double bpm);

  // The MoveCatalog dictionary for MoveGraph::from_dict.
  static Json graph_data(const ChapterAnimationCatalog& catalog, double bpm,
                         std::string_view tempo = "natural", bool assisted_training = false);

  // The ClipBinding at a path ("../" paths lie beside the project); empty when the file is
  // absent or not a JSON object.
  static Json load_binding(std::string_view path = DEFAULT_BINDING);
  // A binding that may ship: only authorized sources under game/data/web/libraries/ and the
  // clip entries that use them.
  static Json load_public_binding(std::string_view path, const ChapterAnimationCatalog& catalog);

  // The LibraryManifest the dancer builds its chapter clips from.
  static Json manifest_data(const ChapterAnimationCatalog& catalog, const Json& binding, double bpm,
                            const Json& options = Json::object());
};

}  // namespace zel
