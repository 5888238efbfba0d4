#include "rules/score_rules.hpp"

#include <algorithm>
#include <bit>
#include <type_traits>
#include <vector>

#include "core/numbers.hpp"
#include "rules/beat_map.hpp"

namespace zel {

namespace {

constexpr double METRIC_STEP = 0.01;

// Beyond this many distinct ids the id half of variety is full whatever the
// number of starts, so the count stops there.
constexpr int VARIETY_ID_CAP = 5;

// The superseded commands, looked up by sequence number: a byte per number
// while the numbers stay within a small multiple of the log's length (as the
// engine's, which count its commands), else a sorted list.
class SupersededSet {
 public:
  explicit SupersededSet(const EventLog& log) {
    const auto& seqs = log.superseded_seqs();
    if (seqs.empty() || log.max_command_seq() < log.min_command_seq()) return;
    const std::int64_t lo = log.min_command_seq();
    const std::int64_t hi = log.max_command_seq();
    if (lo >= 0 && hi <= static_cast<std::int64_t>(log.size()) * 4 + 1024) {
      thread_local std::vector<std::uint8_t> marks;
      marks.assign(static_cast<std::size_t>(hi) + 1, 0);
      for (std::int32_t s : seqs) {
        if (s >= 0 && s <= hi) marks[static_cast<std::size_t>(s)] = 1;
      }
      _marks = marks.data();
      _limit = hi;
    } else {
      _sorted.assign(seqs.begin(), seqs.end());
      std::sort(_sorted.begin(), _sorted.end());
      _search = true;
    }
  }

  bool contains(std::int32_t seq) const {
    if (_marks) return seq >= 0 && seq <= _limit && _marks[seq];
    return _search && std::binary_search(_sorted.begin(), _sorted.end(), seq);
  }

 private:
  const std::uint8_t* _marks = nullptr;
  std::int64_t _limit = -1;
  bool _search = false;
  std::vector<std::int32_t> _sorted;
};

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

namespace {

// Composition's stage after a start of each family: toprock, then footwork, then power or
// freeze; other starts neither advance nor reset it.
constexpr std::uint8_t NEXT_STAGE[4][5] = {
    // Other, Toprock, Footwork, Power, Freeze
    {0, 1, 0, 0, 0},
    {1, 1, 2, 1, 1},
    {2, 2, 2, 3, 3},
    {3, 3, 3, 3, 3},
};
constexpr unsigned FAMILY_BIT[5] = {0, 1, 2, 4, 8};

}  // namespace

ScoreResult ScoreRules::compute(const EventLog& events) {
  static_assert(REPEAT_LOOKBACK == 4, "the pass compares the four slots of its lookback ring");
  const SupersededSet superseded(events);

  int counted = 0;
  double grade_sum = 0.0;
  double flow_sum = 0.0;
  int crashes = 0;

  // Starts are folded in as they come: execution needs only the ids of the last
  // REPEAT_LOOKBACK starts (four values shifted along: the count of repeats does not depend on
  // their order), variety the distinct families and ids, and composition its stage and the last
  // start.
  int starts = 0;
  double quality_sum = 0.0;
  std::int32_t r0 = -1, r1 = -1, r2 = -1, r3 = -1;
  unsigned known_families = 0;  // bits of the four scored families
  std::vector<std::int32_t> other_families;
  std::int32_t ids[VARIETY_ID_CAP] = {};
  int id_count = 0;
  unsigned stage = 0;
  ScoreFamily last_family = ScoreFamily::Other;
  bool last_accent = false;

  // One pass, made twice over: without superseded commands no command is looked up.
  auto pass = [&](auto any_superseded) {
    for (const ScoreFacts& f : events.facts()) {
      switch (f.kind) {
        case ScoreFacts::Kind::Command:
          // Commands superseded anywhere in the log do not count.
          if (decltype(any_superseded)::value && superseded.contains(f.seq)) break;
          ++counted;
          grade_sum += f.b;
          flow_sum += f.a;
          break;
        case ScoreFacts::Kind::Start: {
          const std::int32_t id = f.seq;
          const int repeats = (r0 == id) + (r1 == id) + (r2 == id) + (r3 == id);
          double quality = f.a * REPEAT_MULTIPLIERS[std::min(repeats, 3)];
          if (f.family == ScoreFamily::Power) quality *= 0.6 + 0.4 * f.b / 100.0;
          quality_sum += quality;
          r3 = r2;
          r2 = r1;
          r1 = r0;
          r0 = id;

          const auto family = static_cast<unsigned>(f.family);
          known_families |= FAMILY_BIT[family];
          if (f.family == ScoreFamily::Other &&
              std::find(other_families.begin(), other_families.end(), f.family_text) == other_families.end()) {
            other_families.push_back(f.family_text);
          }
          if (id_count < VARIETY_ID_CAP && std::find(ids, ids + id_count, id) == ids + id_count) ids[id_count++] = id;
          stage = NEXT_STAGE[stage][family];
          last_family = f.family;
          last_accent = f.accent;
          ++starts;
          break;
        }
        case ScoreFacts::Kind::Crash:
          ++crashes;
          break;
        case ScoreFacts::Kind::Ignored:
          break;
      }
    }
  };
  if (events.superseded_seqs().empty()) {
    pass(std::false_type{});
  } else {
    pass(std::true_type{});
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
    if (last_family == ScoreFamily::Freeze) {
      composition += 35.0;
      if (last_accent) composition += 25.0;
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
