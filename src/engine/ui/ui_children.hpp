#pragma once
// The widgets a widget or a UI layer holds (internal to the toolkit): its direct widget
// children and the widgets under its plain child nodes, in tree order, kept while the holder is
// in a tree so that layout, drawing and hit tests do not search the tree each time. The holder
// drops the list when its own children change and when a widget below enters or leaves the
// tree; plain nodes in between are watched for a change of their children.
#include <vector>

#include "engine/scene/node.hpp"

namespace zel {

class Widget;

struct UiChild {
  Widget* widget;
  bool direct;  // a child of the holder itself, not under a plain node
};

class UiChildCache {
 public:
  const std::vector<UiChild>& get(const Node& holder) const;
  void invalidate() { _valid = false; }

 private:
  void collect(const Node& n, bool direct) const;
  mutable std::vector<UiChild> _list;
  mutable std::vector<ScopedConnection> _watch;
  mutable bool _valid = false;
};

}  // namespace zel
