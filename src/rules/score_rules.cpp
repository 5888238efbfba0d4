#include "rules/score_rules.hpp"

#include <algorithm>
#include <bit>
#include <vector>

#include "core/numbers.hpp"

namespace zel {

namespace {

struct CountedCommand {
  int seq;
  double grade_value;
  double flow;
};

constexpr double METRIC_STEP = 0.01;
enum Family : unsigned { TOPROCK = 1, FOOTWORK = 2, POWER = 4, FREEZE = 8, OTHER = 0 };

Family family_of(const std::string& f) {
  if (f == "toprock") return TOPROCK;
  if (f == "footwork") return FOOTWORK;
  if (f == "power") return POWER;
  if (f == "freeze") return FREEZE;
  return OTHER;
}

// Beyond this many distinct ids the id half of variety is full whatever the
// number of starts, so the count stops there.
constexpr int VARIETY_ID_CAP = 5;

}  // namespace

Json ScoreResult::to_json() const {
  Json j = Json::object();
  j["rules_version"] = rules_version;
  j["total"] = total;
  Json m = Json::object();
  m["musicality"] = metrics.musicality;
  m["execution"] = metrics.execution;
  m["flow"] = metrics.flow;
  m["variety"] = metrics.variety;
  m["composition"] = metrics.composition;
  j["metrics"] = std::move(m);
  j["accepted_commands"] = accepted_commands;
  j["executed_moves"] = executed_moves;
  j["crashes"] = crashes;
  return j;
}

ScoreResult ScoreRules::compute(const EventLog& events) {
  std::vector<CountedCommand> commands;
  std::vector<int> superseded;
  commands.reserve(events.size() / 2 + 1);

  int crashes = 0;

  // Starts are folded in as they come: execution needs only the ids of the
  // last REPEAT_LOOKBACK starts, variety the distinct families and ids, and
  // composition its stage and the last start.
  int starts = 0;
  double quality_sum = 0.0;
  const std::string* recent[REPEAT_LOOKBACK] = {};
  unsigned known_families = 0;                   // bits of the four scored families
  std::vector<const std::string*> other_families;  // any other family text
  const std::string* ids[VARIETY_ID_CAP] = {};
  int id_count = 0;
  int stage = 0;
  const MoveStartEvent* last_start = nullptr;

  for (const EngineEventPtr& event : events) {
    if (!event) continue;
    switch (event->type()) {
      case EventType::Command: {
        const auto& c = static_cast<const CommandEvent&>(*event);
        if (c.accepted) {
          commands.push_back({c.seq, TimingJudge::grade_value(c.timing.grade), c.flow});
        }
        break;
      }
      case EventType::Superseded:
        superseded.push_back(static_cast<const SupersededEvent&>(*event).seq);
        break;
      case EventType::Crash:
        ++crashes;
        break;
      case EventType::MoveStart: {
        const auto& s = static_cast<const MoveStartEvent&>(*event);
        if (!s.scored || s.loop) break;

        int repeats = 0;
        const int lookback = std::min(starts, REPEAT_LOOKBACK);
        for (int k = 0; k < lookback; ++k) {
          if (*recent[k] == s.move_id) ++repeats;
        }
        double quality = s.base_quality * REPEAT_MULTIPLIERS[std::min(repeats, 3)];
        const Family family = family_of(s.family);
        if (family == POWER) quality *= 0.6 + 0.4 * s.balance / 100.0;
        quality_sum += quality;
        recent[starts % REPEAT_LOOKBACK] = &s.move_id;

        if (family != OTHER) {
          known_families |= family;
        } else if (std::none_of(other_families.begin(), other_families.end(),
                                [&](const std::string* f) { return *f == s.family; })) {
          other_families.push_back(&s.family);
        }
        if (id_count < VARIETY_ID_CAP &&
          std::none_of(ids, ids + id_count,
                [&](const std::string* id) { return *id == s.move_id; })) {
          ids[id_count++] = &s.move_id;
        }

        if (stage == 0 && family == TOPROCK) {
          stage = 1;
        } else if (stage == 1 && family == FOOTWORK) {
          stage = 2;
        } else if (stage == 2 && (family == POWER || family == FREEZE)) {
          stage = 3;
        }

        last_start = &s;
        ++starts;
        break;
      }
      default:
        break;
    }
  }

  // Commands superseded anywhere in the log do not count.
  std::sort(superseded.begin(), superseded.end());
  int counted = 0;
  double grade_sum = 0.0;
  double flow_sum = 0.0;
  for (const CountedCommand& c : commands) {
    if (std::binary_search(superseded.begin(), superseded.end(), c.seq)) continue;
    ++counted;
    grade_sum += c.grade_value;
    flow_sum += c.flow;
  }

  ScoreMetrics m;
  if (counted > 0) {
    m.musicality = grade_sum / counted;
    m.flow = flow_sum / counted;
  }
  if (starts > 0) {
    m.execution = std::clamp(quality_sum / starts - CRASH_PENALTY * crashes, 0.0, 100.0);
    const double id_share =
      std::min(1.0, static_cast<double>(id_count) / std::min(starts, VARIETY_ID_CAP));
    const int families = std::popcount(known_families) + static_cast<int>(other_families.size());
    m.variety = 50.0 * families / FAMILY_COUNT + 50.0 * id_share;
    double composition = stage == 3 ? 40.0 : 0.0;
    if (last_start->family == "freeze") {
      composition += 35.0;
      if (last_start->accent) composition += 25.0;
    }
    m.composition = std::min(composition, 100.0);
  }

  ScoreResult result;
  result.rules_version = RULES_VERSION;
  result.metrics.musicality = snap(m.musicality, METRIC_STEP);
  result.metrics.execution = snap(m.execution, METRIC_STEP);
  result.metrics.flow = snap(m.flow, METRIC_STEP);
  result.metrics.variety = snap(m.variety, METRIC_STEP);
  result.metrics.composition = snap(m.composition, METRIC_STEP);
  double total = 0.0;
  total += WEIGHT_MUSICALITY * result.metrics.musicality;
  total += WEIGHT_EXECUTION * result.metrics.execution;
  total += WEIGHT_FLOW * result.metrics.flow;
  total += WEIGHT_VARIETY * result.metrics.variety;
  total += WEIGHT_COMPOSITION * result.metrics.composition;
  result.total = snap(total, METRIC_STEP);
  result.accepted_commands = counted;
  result.executed_moves = starts;
  result.crashes = crashes;
  return result;
}

}  // namespace zel
