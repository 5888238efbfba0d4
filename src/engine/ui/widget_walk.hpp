#pragma once
// Walks of the UI toolkit over the scene tree (internal): plain nodes are transparent, layers
// and sub-viewports are walls (their contents belong to another layer or another world).
#include "engine/render/nodes.hpp"
#include "engine/ui/ui_layer.hpp"
#include "engine/ui/widget.hpp"

namespace zel::ui_walk {

inline bool is_wall(const Node& n) {
  return dynamic_cast<const UiLayer*>(&n) != nullptr || dynamic_cast<const SubViewport*>(&n) != nullptr;
}

// Calls fn(widget) for every widget directly under `n` or under plain nodes below it, in tree
// order; widgets under those widgets are not visited.
template <class F>
void widgets_below(const Node& n, F&& f) {
  for (const auto& c : n.children()) {
    if (auto* w = dynamic_cast<Widget*>(c.get())) {
      f(*w);
    } else if (!is_wall(*c)) {
      widgets_below(*c, f);
    }
  }
}

// The same in reverse tree order (the last drawn first). Stops when fn returns true.
template <class F>
bool widgets_below_reversed(const Node& n, F&& f) {
  const auto& kids = n.children();
  for (std::size_t i = kids.size(); i-- > 0;) {
    Node* c = kids[i].get();
    if (auto* w = dynamic_cast<Widget*>(c)) {
      if (f(*w)) return true;
    } else if (!is_wall(*c)) {
      if (widgets_below_reversed(*c, f)) return true;
    }
  }
  return false;
}

}  // namespace zel::ui_walk
