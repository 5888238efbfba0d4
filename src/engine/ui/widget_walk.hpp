#pragma once
// The UI toolkit's view of the scene tree (internal): plain nodes are transparent, layers and
// sub-viewports are walls (their contents belong to another layer or another world).
#include "engine/render/nodes.hpp"
#include "engine/ui/ui_layer.hpp"
#include "engine/ui/widget.hpp"

namespace zel::ui_walk {

inline bool is_wall(const Node& n) {
  return dynamic_cast<const UiLayer*>(&n) != nullptr || dynamic_cast<const SubViewport*>(&n) != nullptr;
}

}  // namespace zel::ui_walk
