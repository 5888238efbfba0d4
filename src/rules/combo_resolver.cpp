/*
 * Turns a command into a target move by asking the graph for candidate groups and testing each
 * candidate's link from the move being left. The walk over the groups ends at the first group that
 * links, at an assisted choice, or once the first failure met is NEEDS_BRIDGE. Link test outcomes
 * are copied into the result type, so callers do not handle a LinkCheck.
 */
#include "rules/combo_resolver.hpp"

#include <algorithm>
#include <optional>

#include "core/strf.hpp"

namespace zel {

namespace {

ResolveResult from_link(const LinkCheck& link, const std::string& move_id) {
  ResolveResult r;
  r.ok = link.ok;
  r.code = link.code;
  r.reason = link.reason;
  r.move_id = move_id;
  r.bridges = link.bridges;
  r.experimental = link.experimental;
  return r;
}

}  // namespace

Json ResolveResult::to_json() const {
  Json j = Json::object();
  j["ok"] = ok;
  j["code"] = code;
  j["reason"] = reason;
  j["move_id"] = move_id;
  j["bridges"] = bridges;
  if (experimental) j["experimental"] = true;
  return j;
}

ResolveResult ComboResolver::resolve(std::string_view action, std::string_view modifier,
                                     const MoveDefinition& from, std::string_view direction,
                                     bool assisted_training) const {
  const auto groups = _graph->candidate_groups(action, modifier, direction, from.id);
  if (groups.empty()) {
    ResolveResult r;
    r.code = ResolveResult::UNKNOWN_INPUT;
    r.reason = strf("nenhum movimento para %s", std::string(action).c_str());
    return r;
  }

  std::optional<ResolveResult> first_failure;
  for (const auto& group : groups) {
    std::optional<LinkCheck> best;
    const MoveDefinition* best_move = nullptr;
    for (const MoveDefinition* candidate : group) {
      LinkCheck link = _graph->check_link(from, *candidate);
      if (link.ok) {
        // The strict comparison keeps the earlier candidate on a tie: with bridge counts 2, 1, 1
        // the second candidate wins.
        if (!best || link.bridges.size() < best->bridges.size()) {
          best = std::move(link);
          best_move = candidate;
        }
      } else if (!first_failure) {
        // Kept across groups, so a failure in a lower group never replaces the one met first.
        first_failure = from_link(link, candidate->id);
      }
    }
    if (best) return from_link(*best, best_move->id);

    // Reached only when nothing in this group linked, so assisted training never looks past the
    // first group.
    if (assisted_training) {
      const MoveDefinition& target = *group.front();
      ResolveResult r;
      r.ok = true;
      r.code = LinkCheck::OK;
      r.move_id = target.id;
      const auto& entries = target.entry_stances;
      if (std::find(entries.begin(), entries.end(), from.exit_stance) == entries.end()) {
        // May stay empty: the dancer then goes straight in.
        r.bridges = _graph->find_bridge_path(from.exit_stance, entries);
      }
      return r;
    }
    if (first_failure && first_failure->code == LinkCheck::NEEDS_BRIDGE) return *first_failure;
  }
  // Every group holds a candidate and none linked, so a failure was met.
  return first_failure.value_or(ResolveResult{});
}

}  // namespace zel
