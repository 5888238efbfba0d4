#pragma once
// What a clip player needs of a node with blend shapes (a mesh instance): find a shape by name,
// read and write its weight. Blend-shape track paths name the node and the shape
// ("Armature/Skeleton/body:smile").
#include <string_view>

namespace zel {

class BlendShapeTarget {
 public:
  virtual ~BlendShapeTarget() = default;
  // Index of the shape of that name, or -1.
  virtual int find_blend_shape(std::string_view name) const = 0;
  virtual float blend_shape_value(int index) const = 0;
  virtual void set_blend_shape_value(int index, float value) = 0;
};

}  // namespace zel
