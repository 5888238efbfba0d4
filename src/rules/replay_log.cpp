#include "rules/replay_log.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/json_reader.hpp"
#include "core/strf.hpp"
#include "rules/score_rules.hpp"

namespace zel {

namespace {

// Deeper than any replay nests; the same bound as every other JSON the game reads.
constexpr int MAX_DEPTH = 128;
// What a damaged replay has to say is told, up to this many lines.
constexpr std::size_t MAX_PROBLEM_LINES = 20;

// Reads a replay's text in one pass, turning each entry of "events" into its record as soon
// as the entry ends, without building the whole document first (a ten-minute replay is a
// megabyte). The header, the final score
// and the members of each event are built as JSON values; everything else is passed over.
class ReplayReader final : public json::ValueSink {
 public:
  Json header;
  Json final_score = Json::object();
  EventLog events;
  std::vector<std::string> problems;
  bool root_is_object = false;

  bool key(std::string& k) override {
    if (!_stack.empty()) {
      _key = std::move(k);
    } else if (_depth == 1) {
      _root_key = std::move(k);
    } else if (_in_event) {
      // Member slots are reused from event to event, their keys' storage with them.
      if (_count < _members.size()) {
        _members[_count].first.swap(k);
        _members[_count].second = Json();
      } else {
        _members.emplace_back(std::move(k), Json());
      }
      ++_count;
    }
    return true;
  }

 private:
  // Where a value goes that sits at `depth` (1: a member of the document, 3: a member of an
  // event) when it is not part of a value being built.
  Json* slot(int depth) {
    if (depth == 1) {
      if (_root_key == "header") return &header;
      if (_root_key == "final_score") return &final_score;
      return &_discard;  // "events" that is not a list, or a key of no use
    }
    if (_in_event && depth == 3) return &_members[_count - 1].second;
    return &_discard;
  }

  bool value(Json v) override {
    if (!_stack.empty()) {
      Json& top = *_stack.back();
      if (top.is_array()) {
        top.push_back(std::move(v));
      } else {
        top[_key] = std::move(v);
      }
      return true;
    }
    if (_depth == 0) return true;  // a document that is not an object
    if (_depth == 2 && _in_events) {
      problems.push_back(strf("evento %zu: não é um objeto", _event_index++));
      return true;
    }
    *slot(_depth) = std::move(v);
    return true;
  }

  bool open(Json container) override {
    const int at = _depth;
    if (++_depth > MAX_DEPTH) return false;
    if (!_stack.empty()) {
      Json& top = *_stack.back();
      Json* child;
      if (top.is_array()) {
        top.push_back(std::move(container));
        child = &top.back();
      } else {
        child = &(top[_key] = std::move(container));
      }
      _stack.push_back(child);
      return true;
    }
    if (at == 0) {
      root_is_object = container.is_object();
      return root_is_object;
    }
    if (at == 1 && _root_key == "events" && container.is_array()) {
      // A later "events" replaces an earlier one, as in a parsed document.
      _in_events = true;
      events.clear();
      _event_index = 0;
      return true;
    }
    if (at == 2 && _in_events) {
      if (container.is_object()) {
        _in_event = true;
        _count = 0;
        return true;
      }
      problems.push_back(strf("evento %zu: não é um objeto", _event_index++));
    }
    Json* target = slot(at);
    *target = std::move(container);
    _stack.push_back(target);
    return true;
  }

  bool close() override {
    if (!_stack.empty()) {
      _stack.pop_back();
    } else if (_depth == 3 && _in_event) {
      _in_event = false;
      _said.clear();
      std::span<std::pair<std::string, Json>> members(_members.data(), _count);
      EngineEventPtr event = EngineEvent::from_members(members, &_said);
      const std::string type(event->type_name());
      for (const std::string& line : _said) {
        problems.push_back(strf("evento %zu (%s): %s", _event_index, type.c_str(), line.c_str()));
      }
      ++_event_index;
      events.push_back(std::move(event));
    } else if (_depth == 2 && _in_events) {
      _in_events = false;
    }
    --_depth;
    return true;
  }

  int _depth = 0;
  std::string _root_key;
  std::string _key;
  std::vector<Json*> _stack;
  Json _discard;
  bool _in_events = false;
  bool _in_event = false;
  std::size_t _event_index = 0;
  std::vector<std::pair<std::string, Json>> _members;
  std::size_t _count = 0;
  std::vector<std::string> _said;
};

}  // namespace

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
  ReplayReader reader;
  if (!json::read_text(text, reader) || !reader.root_is_object) return std::nullopt;
  if (!reader.header.is_object() || json::get_str(reader.header, "format") != FORMAT) return std::nullopt;
  if (!reader.final_score.is_object()) reader.final_score = Json::object();
  const std::size_t told = std::min(reader.problems.size(), MAX_PROBLEM_LINES);
  for (std::size_t i = 0; i < told; ++i) console::warn("ReplayLog: " + reader.problems[i]);
  if (reader.problems.size() > told) {
    console::warn(strf("ReplayLog: e mais %zu problema(s) nos eventos", reader.problems.size() - told));
  }
  ReplayLog replay;
  replay.header = std::move(reader.header);
  replay.events = std::move(reader.events);
  replay.final_score = std::move(reader.final_score);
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

namespace {

// The beat of an event the rebuild feeds, if it feeds it.
std::optional<double> fed_beat(const EngineEvent& event, bool rhythm) {
  if (const auto* c = event_as<CommandEvent>(event)) return c->beat;
  if (const auto* x = event_as<CancelEvent>(event)) return x->beat;
  if (const auto* r = event_as<TrainingRhythmEvent>(event)) return rhythm ? std::optional<double>(r->beat) : std::nullopt;
  return std::nullopt;
}

// A header beat: its value when present and a number, the default when absent, not-a-number
// when present as anything else (a null stands for a non-finite real).
double header_beat(const Json& header, const char* key, double def) {
  const Json* v = json::find(header, key);
  if (!v) return def;
  return v->is_number() ? json::as_num(*v) : std::numeric_limits<double>::quiet_NaN();
}

bool rhythm_fed(const Json& header, bool local_training) {
  return local_training && json::get_str(header, "mode") == "training";
}

}  // namespace

Status ReplayLog::check_bounds(const BeatMap& beat_map, bool local_training) const {
  if (!(beat_map.bpm > 0.0 && std::isfinite(beat_map.bpm)) || beat_map.beats_per_bar < 1) {
    return Status::failure("ReplayLog: replay recusado: mapa de batidas sem andamento válido");
  }
  const double limit = MAX_RUN_HOURS * 60.0 * beat_map.bpm;
  auto check = [&](double beat, const std::string& what) -> Status {
    if (!std::isfinite(beat)) return Status::failure("ReplayLog: replay recusado: " + what + " não é um número finito");
    if (std::fabs(beat) > limit) {
      return Status::failure(strf("ReplayLog: replay recusado: %s %.17g passa de %.0f horas de música a %.1f bpm",
                                  what.c_str(), beat, MAX_RUN_HOURS, beat_map.bpm));
    }
    return Status::success();
  };
  const double start = header_beat(header, "start_beat", 0.0);
  if (Status s = check(start, "start_beat"); !s.ok) return s;
  const bool rhythm = rhythm_fed(header, local_training);
  double last = start;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (!events[i]) continue;
    const std::optional<double> beat = fed_beat(*events[i], rhythm);
    if (!beat) continue;
    if (Status s = check(*beat, strf("a batida do evento %zu", i)); !s.ok) return s;
    last = std::max(last, *beat);
  }
  const Json* end_value = json::find(header, "end_beat");
  if (!end_value) return Status::success();  // the run ends where its last event leaves it
  const double end = header_beat(header, "end_beat", 0.0);
  const double tail = MAX_TAIL_BARS * beat_map.beats_per_bar;
  if (std::isfinite(end) && end > last + tail) {
    return Status::failure(strf("ReplayLog: replay recusado: end_beat %.17g passa de %.0f compassos depois do último comando (%.17g)",
                                end, MAX_TAIL_BARS, last));
  }
  return check(end, "end_beat");
}

std::unique_ptr<ComboEngine> ReplayLog::resimulate(std::shared_ptr<MoveGraph> graph, const BeatMap& beat_map,
                                                   bool local_training, Status* outcome) const {
  Status bounds = check_bounds(beat_map, local_training);
  if (outcome) *outcome = bounds;
  if (!bounds.ok) return nullptr;
  auto engine = std::make_unique<ComboEngine>(std::move(graph), beat_map);
  engine->assisted_training = local_training && json::get_bool(header, "assisted_training");
  engine->reset(header_beat(header, "start_beat", 0.0));
  const bool rhythm = rhythm_fed(header, local_training);
  for (const auto& event : events) {
    if (const auto* c = event_as<CommandEvent>(event)) {
      engine->submit_command(c->action, c->modifier, c->direction, c->beat, c->time_s);
    } else if (const auto* r = event_as<TrainingRhythmEvent>(event)) {
      if (rhythm) engine->apply_training_rhythm(r->beat, r->flow_gain, r->balance_gain);
    } else if (const auto* x = event_as<CancelEvent>(event)) {
      engine->cancel_intent(x->beat, x->time_s);
    }
  }
  engine->advance(header_beat(header, "end_beat", engine->now_beat));
  return engine;
}

}  // namespace zel
