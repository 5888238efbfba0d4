/*
 * Builds the widget list on demand and keeps it only while the holder is in a tree.
 */
#include "engine/ui/ui_children.hpp"

#include "engine/ui/widget_walk.hpp"

namespace zel {

const std::vector<UiChild>& UiChildCache::get(const Node& holder) const {
  if (_valid && holder.is_inside_tree()) return _list;
  _list.clear();
  _watch.clear();
  collect(holder, true);
  _valid = holder.is_inside_tree();
  return _list;
}

void UiChildCache::collect(const Node& n, bool direct) const {
  for (const auto& c : n.children()) {
    if (auto* w = dynamic_cast<Widget*>(c.get())) {
      // The search stops at a widget, whose own cache lists what lies below it.
      _list.push_back({w, direct});
    } else if (!ui_walk::is_wall(*c)) {
      _watch.emplace_back(c->child_order_changed.connect([this] { _valid = false; }));
      collect(*c, false);
    }
  }
}

}  // namespace zel
