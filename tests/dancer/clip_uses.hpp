#pragma once
// Who uses which clip id, with the length and loop flag each user needs, gathered from move
// graphs the way the dancer's set-up names clips (every move and bridge in graph order, its
// animation then its entry animations; a clip loops when a loopable move names it as its own
// animation, and the last move in graph order that names a clip decides).
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/strf.hpp"
#include "rules/move_graph.hpp"

namespace zel::test {

struct ClipUse {
  std::string user;  // "<catalog>:<move>" or a logical clip id
  double beats = 0.0;
  bool loop = false;
};

class ClipUses {
 public:
  std::map<std::string, std::vector<ClipUse>> uses;  // clip id -> every use, in order
  // Per catalog, the loop flag each clip id ends with.
  std::map<std::string, std::map<std::string, bool>> final_loop;

  void add(const std::string& id, ClipUse use) { uses[id].push_back(std::move(use)); }

  // Every clip the graph names; entry animations last as long as the move they enter.
  void add_graph(const MoveGraph& graph, const std::string& label) {
    auto& flags = final_loop[label];
    for (const std::string& move_id : graph.move_order) {
      const MoveDefinition* m = graph.get_move(move_id);
      if (!m) continue;
      std::vector<std::string> clips = {m->animation};
      for (const auto& [from, clip] : m->entry_animations) clips.push_back(clip);
      for (size_t i = 0; i < clips.size(); ++i) {
        const bool loop = m->loopable && clips[i] == m->animation;
        add(clips[i], {label + ":" + move_id, m->duration_beats, loop});
        flags[clips[i]] = loop;
      }
    }
  }

  // One line per clip id whose users need different lengths.
  std::vector<std::string> length_conflicts(double tolerance = 1e-4) const {
    std::vector<std::string> out;
    for (const auto& [id, list] : uses)
      for (const ClipUse& u : list)
        if (std::fabs(u.beats - list.front().beats) > tolerance) {
          out.push_back(strf("%s: %s pede %.4f, %s pede %.4f", id.c_str(), list.front().user.c_str(), list.front().beats,
                             u.user.c_str(), u.beats));
          break;
        }
    return out;
  }
};

}  // namespace zel::test
