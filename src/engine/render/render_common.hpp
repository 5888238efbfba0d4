#pragma once
// Helpers shared by the render backends.
#include "engine/render/frame.hpp"

namespace zel::render {

// World bounds of a draw item: its custom bounds when set; for a skinned item the union of the
// mesh bounds carried by every palette matrix (each skinned vertex is a blend of those, so it
// lies inside); else the mesh bounds carried by the item's transform.
Aabb world_bounds(const DrawItem& item);

}  // namespace zel::render
