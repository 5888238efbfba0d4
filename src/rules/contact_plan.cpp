/*
 * Builds floor-contact plans from a catalog's moves or from a captured file, and joins two plans
 * into one. The move path turns millisecond times into fractions of the clip and splits each
 * contact into one window per anatomical part. The file path takes its fractions as they stand and
 * fills missing keys with defaults. Windows gather under their clip id, in the order they are met.
 */
#include "rules/contact_plan.hpp"

#include <algorithm>
#include <filesystem>

#include "core/paths.hpp"
#include "rules/chapter_animation_catalog.hpp"
#include "rules/anatomical_parts.hpp"

namespace zel {

namespace {

// A contact at 250 ms in a 1000 ms move gives 0.25, and one at 1200 ms is held at 1.0. The length
// must be above zero, which from_moves ensures by raising it to at least 1.
double fraction(double ms, double length) { return std::clamp(ms / length, 0.0, 1.0); }

std::string text_of(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return json::dump(v);
}

}  // namespace

Json ContactPlan::from_moves(const Json& moves) {
  Json plan = Json::object();
  if (!moves.is_object()) return plan;
  for (auto it = moves.begin(); it != moves.end(); ++it) {
    const Json& move = it.value();
    std::string clip_id = json::get_str(move, "clip_id");
    double length = std::max(json::get_num(move, "duration_ms", 0.0), 1.0);
    // Starts from the list already stored, since several moves may share one clip and the store
    // below replaces the whole entry.
    Json windows = plan.contains(clip_id) ? plan[clip_id] : Json::array();
    for (const auto& contact : json::get_array(move, "contacts")) {
      if (!contact.is_object()) continue;
      std::string label = json::get_str(contact, "body_part");
      const Json* source = json::find(contact, "source");
      for (const auto& part : AnatomicalParts::parts_for(label)) {
        windows.push_back(Json{{"parts", Json::array({part})},
                               {"start", fraction(json::get_num(contact, "start_ms"), length)},
                               {"end", fraction(json::get_num(contact, "end_ms"), length)},
                               {"mode", MODE_PIN},
                               {"source", source ? text_of(*source) : std::string()},
                               {"label", label}});
      }
    }
    if (!windows.empty()) plan[clip_id] = std::move(windows);
  }
  return plan;
}

Json ContactPlan::from_catalog(const ChapterAnimationCatalog& catalog) { return from_moves(catalog.moves); }

Json ContactPlan::merge(const Json& base, const Json& extra) {
  Json result = base.is_object() ? base : Json::object();
  if (!extra.is_object()) return result;
  for (auto it = extra.begin(); it != extra.end(); ++it) {
    // Creates the key when base lacks it, so a value in extra that is not an array still leaves an
    // empty list here.
    Json& list = result[it.key()];
    if (!list.is_array()) list = Json::array();
    if (!it.value().is_array()) continue;
    for (const auto& w : it.value()) list.push_back(w);
  }
  return result;
}

Json ContactPlan::load_private(const std::string& path) {
  Json plan = Json::object();
  std::optional<std::filesystem::path> file;
  if (path.rfind("../", 0) == 0) {
    file = paths::developer_file(path);
  } else if (std::filesystem::path(path).is_absolute()) {
    file = std::filesystem::path(path).lexically_normal();
  } else {
    file = paths::packaged(path);
  }
  if (!file) return plan;
  auto data = json::load_object(*file);
  if (!data) return plan;
  const Json plans = json::get_object(*data, "plans");
  for (auto it = plans.begin(); it != plans.end(); ++it) {
    Json windows = Json::array();
    if (it.value().is_array()) {
      for (const auto& w : it.value()) {
        Json parts = Json::array();
        for (const auto& p : json::get_array(w, "parts")) parts.push_back(text_of(p));
        windows.push_back(Json{{"parts", parts},
                               {"start", json::get_num(w, "start", 0.0)},
                               {"end", json::get_num(w, "end", 0.0)},
                               {"mode", json::get_str(w, "mode", MODE_PIN)},
                               {"source", json::get_str(w, "source", "captured_event")},
                               {"label", json::get_str(w, "label", "")}});
      }
    }
    // Stored even when empty, unlike in from_moves: the clip is then present with no windows.
    plan[it.key()] = std::move(windows);
  }
  return plan;
}

}  // namespace zel
