#pragma once
// The training scene's telemetry report to its host page: one record of the run's whole state,
// sent as compact JSON with its 56 keys in a fixed order (KEYS).
//
// The session fills a TelemetryReport from its collaborators and hands text() to the page's
// `telemetry`. The costly keys (the look, the rhythm highway, the pad's button rectangles, the
// stage's props and crowd, the mentor's figure, the draw calls) are diagnostics keys: the
// session gathers them only in the page's diagnostics mode, and without it to_json() writes
// their empty value whatever they hold ({} for records, [] for lists, 0 for counts).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "core/json.hpp"

namespace zel {

// The touch pad and the input mapper's touch holds.
struct TouchTelemetry {
  bool visible = false;
  std::string mode;
  int fingers = 0;  // fingers held on the pad
  int held = 0;     // touch holds the input mapper keeps
  std::string modifier;
  std::string direction = "neutral";
  int presses = 0;
  double size = 1.0;
  double opacity = 1.0;
  std::string layer;
  std::string second;
  Json rects = Json::object();  // diagnostics: control id -> [x, y, width, height] of the view

  Json to_json(bool diagnostics) const;
};

struct TelemetryReport {
  static constexpr std::array<std::string_view, 56> KEYS{
      "running",       "paused",         "move",          "pending",
      "intent",        "animation",      "stage_position", "stage_rotation",
      "origin",        "avatar",         "avatar_base",   "avatar_look",
      "library_built", "missing",        "score",         "beat",
      "song_time",     "audio",          "output_latency", "fps",
      "bridges",       "bpm",            "beat_offset_s", "track",
      "tutorial",      "camera",         "controls",      "contextual",
      "restarts",      "combo",          "last_source",   "last_command",
      "last_segment",  "rhythm_highway", "rhythm",        "subdivisions",
      "hud_top_panels_clear", "battle",  "touch",         "contacts",
      "diagnostics",   "view",           "safe",          "frame_ms",
      "arena_props",   "training_tavico", "crowd_count",  "crowd_npcs",
      "meshy_spectators", "draw_calls",  "arena_variant", "arena_setup_ms",
      "primitives",    "render_mem",     "static_memory", "paused_menu"};

  // The page's diagnostics flag: without it the diagnostics keys carry their empty value.
  bool diagnostics_mode = false;

  bool running = false;
  bool paused = false;
  std::string move;
  std::string pending;
  std::string intent;
  std::string animation;
  glm::dvec3 stage_position{0.0};
  glm::dquat stage_rotation{1.0, 0.0, 0.0, 0.0};  // written [x, y, z, w]
  std::string origin = "none";
  std::string avatar = "technical";
  std::string avatar_base;
  Json avatar_look = Json::object();  // diagnostics
  int library_built = 0;
  std::vector<std::string> missing;
  double score = 0.0;
  double beat = 0.0;
  double song_time = 0.0;
  bool audio = false;
  double output_latency = 0.0;
  double fps = 0.0;
  std::vector<std::string> bridges;
  double bpm = 0.0;
  double beat_offset_s = 0.0;
  std::string track;
  Json tutorial = Json::object();
  std::string camera = "segue";
  std::string controls;
  std::vector<std::string> contextual;
  int restarts = 0;
  int combo = 0;
  std::string last_source;
  Json last_command = Json::object();
  Json last_segment = Json::object();
  Json rhythm_highway = Json::object();  // diagnostics
  Json rhythm = Json{{"hits", 0}, {"attempts", 0}, {"last", Json::object()}};
  bool subdivisions = false;
  bool hud_top_panels_clear = true;
  Json battle = Json::object();  // {} outside online battles
  TouchTelemetry touch;
  Json contacts = Json::object();
  bool diagnostics = false;  // the HUD's diagnostics panel is visible
  glm::dvec3 view{0.0, 0.0, 1.0};   // width, height, units per dp
  std::array<double, 4> safe{};     // left, top, right, bottom insets in view units
  Json frame_ms = Json::object();   // {} before the first frame
  Json arena_props = Json::array();      // diagnostics
  Json training_tavico = Json::object();  // diagnostics
  int crowd_count = 0;                    // diagnostics
  Json crowd_npcs = Json::array();        // diagnostics
  int meshy_spectators = 0;               // diagnostics
  std::uint64_t draw_calls = 0;           // diagnostics
  std::string arena_variant = "3d";
  double arena_setup_ms = 0.0;
  std::uint64_t primitives = 0;
  std::uint64_t render_mem = 0;
  std::uint64_t static_memory = 0;
  bool paused_menu = false;

  // The report, keys in KEYS order.
  Json to_json() const;
  // Its compact JSON text, as the page receives it.
  std::string text() const;
};

}  // namespace zel
