/*
 * Turns the gathered run state into the JSON record the host page receives. The session fills the
 * plain fields, then text() calls TelemetryReport::to_json(), which nests the touch pad's record
 * and passes its own diagnostics mode down to it. Neither struct changes while writing.
 */
#include "session/telemetry_report.hpp"

namespace zel {

namespace {

// A record or list the page reads as one: anything else sent in its place reads as `empty`.
Json shaped(const Json& value, const Json& empty) {
  // Only the outer type is checked: a null or a list given for a record becomes {}, but the
  // contents of a proper record pass through as they are.
  return value.type() == empty.type() ? value : empty;
}

}  // namespace

Json TouchTelemetry::to_json(bool diagnostics) const {
  Json j = Json::object();
  j["visible"] = visible;
  j["mode"] = mode;
  j["fingers"] = fingers;
  j["held"] = held;
  j["modifier"] = modifier;
  j["direction"] = direction;
  j["presses"] = presses;
  j["size"] = size;
  j["opacity"] = opacity;
  j["layer"] = layer;
  j["second"] = second;
  // The key is written in both modes, so the record's set of keys stays the same.
  j["rects"] = diagnostics ? shaped(rects, Json::object()) : Json::object();
  return j;
}

Json TelemetryReport::to_json() const {
  // This is the page's mode, not the `diagnostics` field written further down, which tells whether
  // the HUD panel is visible.
  const bool d = diagnostics_mode;
  // The assignments follow KEYS one for one, so a new key needs the same place in both.
  Json j = Json::object();
  j["running"] = running;
  j["paused"] = paused;
  j["move"] = move;
  j["pending"] = pending;
  j["intent"] = intent;
  j["animation"] = animation;
  j["stage_position"] = Json::array({stage_position.x, stage_position.y, stage_position.z});
  // The quaternion's constructor takes w first but the page gets it last: the default rotation is
  // written as [0, 0, 0, 1].
  j["stage_rotation"] = Json::array({stage_rotation.x, stage_rotation.y, stage_rotation.z, stage_rotation.w});
  j["origin"] = origin;
  j["avatar"] = avatar;
  j["avatar_base"] = avatar_base;
  j["avatar_look"] = d ? shaped(avatar_look, Json::object()) : Json::object();
  j["library_built"] = library_built;
  j["missing"] = Json(missing);
  j["score"] = score;
  j["beat"] = beat;
  j["song_time"] = song_time;
  j["audio"] = audio;
  j["output_latency"] = output_latency;
  j["fps"] = fps;
  // The explicit Json gives both branches the same type; a vector and a Json would not combine.
  j["bridges"] = d ? Json(bridges) : Json::array();
  j["bpm"] = bpm;
  j["beat_offset_s"] = beat_offset_s;
  j["track"] = track;
  j["tutorial"] = shaped(tutorial, Json::object());
  j["camera"] = camera;
  j["controls"] = controls;
  j["contextual"] = Json(contextual);
  j["restarts"] = restarts;
  j["combo"] = combo;
  j["last_source"] = last_source;
  j["last_command"] = shaped(last_command, Json::object());
  j["last_segment"] = shaped(last_segment, Json::object());
  j["rhythm_highway"] = d ? shaped(rhythm_highway, Json::object()) : Json::object();
  j["rhythm"] = shaped(rhythm, Json::object());
  j["subdivisions"] = subdivisions;
  j["hud_top_panels_clear"] = hud_top_panels_clear;
  j["battle"] = shaped(battle, Json::object());
  j["touch"] = touch.to_json(d);
  j["contacts"] = shaped(contacts, Json::object());
  j["diagnostics"] = diagnostics;
  j["view"] = Json::array({view.x, view.y, view.z});
  j["safe"] = Json::array({safe[0], safe[1], safe[2], safe[3]});
  j["frame_ms"] = shaped(frame_ms, Json::object());
  j["arena_props"] = d ? shaped(arena_props, Json::array()) : Json::array();
  j["training_tavico"] = d ? shaped(training_tavico, Json::object()) : Json::object();
  j["crowd_count"] = d ? crowd_count : 0;
  j["crowd_npcs"] = d ? shaped(crowd_npcs, Json::array()) : Json::array();
  j["meshy_spectators"] = d ? meshy_spectators : 0;
  j["draw_calls"] = d ? draw_calls : 0;
  j["arena_variant"] = arena_variant;
  j["arena_setup_ms"] = arena_setup_ms;
  j["primitives"] = primitives;
  j["render_mem"] = render_mem;
  j["static_memory"] = static_memory;
  j["paused_menu"] = paused_menu;
  return j;
}

// Builds the whole record anew on each call, so it reflects the fields at that moment.
std::string TelemetryReport::text() const { return json::dump(to_json()); }

}  // namespace zel
