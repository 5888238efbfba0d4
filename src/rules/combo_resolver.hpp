#pragma once
// Finds the move a command asks for from the move being left, and the bridges to reach it.

#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "rules/move_graph.hpp"

namespace zel {

struct ResolveResult {
  static constexpr const char* UNKNOWN_INPUT = "UNKNOWN_INPUT";

  bool ok = false;
  std::string code;                  // "OK", "UNKNOWN_INPUT" or a link failure code
  std::string reason;                // Portuguese, "" when ok
  std::string move_id;               // the target; on a link failure the failing candidate
  std::vector<std::string> bridges;  // empty on failure
  bool experimental = false;         // the link uses an experimental entry stance

  // {ok, code, reason, move_id, bridges} plus "experimental": true only when set.
  Json to_json() const;
};

class ComboResolver {
 public:
  // The graph must outlive the resolver.
  explicit ComboResolver(const MoveGraph& graph) : _graph(&graph) {}

  // Candidates come in groups by match rank. Within the best group the linkable candidate
  // with the fewest bridges wins (the earlier on a tie). A lower group is tried only while
  // the first failure met is not NEEDS_BRIDGE. Under assisted training the best group's
  // first candidate is taken when none of the group links.
  ResolveResult resolve(std::string_view action, std::string_view modifier, const MoveDefinition& from,
                        std::string_view direction = "", bool assisted_training = false) const;

 private:
  const MoveGraph* _graph;
};

}  // namespace zel
