#include "rules/replay_log.hpp"

#include "core/files.hpp"
#include "rules/score_rules.hpp"

namespace zel {

ReplayLog ReplayLog::from_engine(const ComboEngine& engine, const Json& metadata) {
  ReplayLog replay;
  Json& h = replay.header;
  h["format"] = FORMAT;
  h["format_version"] = FORMAT_VERSION;
  h["rules_version"] = ScoreRules::RULES_VERSION;
  h["catalog_version"] = engine.graph->catalog_version;
  h["beatmap"] = engine.beat_map.to_dict();
  h["start_beat"] = engine.start_beat;
  h["end_beat"] = engine.now_beat;
  const TimingWindows windows = engine.judge_windows();
  h["timing_windows_ms"] = Json{{"perfect", windows.perfect}, {"good", windows.good}, {"early_late", windows.early_late}};
  if (!engine.graph->engine_rules.empty()) h["engine_rules"] = engine.graph->engine_rules;
  if (engine.graph->allow_experimental) h["allow_experimental"] = true;
  if (engine.assisted_training) h["assisted_training"] = true;
  if (metadata.is_object()) {
    for (auto it = metadata.begin(); it != metadata.end(); ++it) {
      if (!h.contains(it.key())) h[it.key()] = it.value();
    }
  }
  replay.events = clone_events(engine.event_log);
  replay.final_score = engine.score().to_json();
  return replay;
}

Json ReplayLog::to_dict() const {
  Json out = Json::object();
  out["header"] = header;
  out["events"] = events_to_json(events);
  out["final_score"] = final_score;
  return out;
}

std::string ReplayLog::to_json() const { return json::dump_sorted(to_dict(), 2); }

std::optional<ReplayLog> ReplayLog::from_json(std::string_view text) {
  std::optional<Json> data = json::parse(text);
  if (!data || !data->is_object()) return std::nullopt;
  const Json* header = json::find(*data, "header");
  if (!header || !header->is_object() || json::get_str(*header, "format") != FORMAT) return std::nullopt;
  ReplayLog replay;
  replay.header = *header;
  replay.events = events_from_json(json::get_array(*data, "events"));
  replay.final_score = json::get_object(*data, "final_score");
  return replay;
}

std::vector<Ref<CommandEvent>> ReplayLog::commands() const {
  std::vector<Ref<CommandEvent>> out;
  for (const auto& event : events) {
    if (event && event->type() == EventType::Command) out.push_back(std::static_pointer_cast<CommandEvent>(event));
  }
  return out;
}

Status ReplayLog::save(const std::string& path) const { return files::write_atomic(path, to_json()); }

std::unique_ptr<ComboEngine> ReplayLog::resimulate(std::shared_ptr<MoveGraph> graph, const BeatMap& beat_map,
                                                   bool local_training) const {
  auto engine = std::make_unique<ComboEngine>(std::move(graph), beat_map);
  engine->assisted_training = local_training && json::get_bool(header, "assisted_training");
  engine->reset(json::get_num(header, "start_beat", 0.0));
  const bool rhythm = local_training && json::get_str(header, "mode") == "training";
  for (const auto& event : events) {
    if (const auto* c = event_as<CommandEvent>(event)) {
      engine->submit_command(c->action, c->modifier, c->direction, c->beat, c->time_s);
    } else if (const auto* r = event_as<TrainingRhythmEvent>(event)) {
      if (rhythm) engine->apply_training_rhythm(r->beat, r->flow_gain, r->balance_gain);
    } else if (const auto* x = event_as<CancelEvent>(event)) {
      engine->cancel_intent(x->beat, x->time_s);
    }
  }
  engine->advance(json::get_num(header, "end_beat", engine->now_beat));
  return engine;
}

}  // namespace zel
