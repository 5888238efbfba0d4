#pragma once
// Run-time import of detailed body models of the standard rig. This part holds the rig check
// that every model of the standard rig passes: the mentor model and the clip library's glTF
// sources alike.
#include <string>
#include <vector>

namespace zel {

class PoseSampler;

class Meshy {
 public:
  // Whether a skeleton (bone names and parent indices, -1 for a root) is the standard rig of
  // `standard`, optionally extended. With as many bones as the standard it must list the same
  // names with the same parent indices, in the same order. With another count, every standard
  // bone must be there under the same parent name ("" for a root), in any order.
  static bool same_rig(const std::vector<std::string>& names, const std::vector<int>& parents,
                       const PoseSampler& standard);
};

}  // namespace zel
