#pragma once
// Corrective blend shapes of the mentor's meshes: shapes named "corr_<id>.<side>" that fade in as
// a limb bends toward a given direction (an elbow closing, a knee folding, an arm raised).
//
// game/data/rig/tavico_correctives_v1.json:
//   {"cone_deg": 60, "rest_margin": 0.05,
//    "shapes": {id: {"bone": "forearm", "parent": "upper_arm", "target": [x, y, z]}}}
// "bone" bends; "target" is the direction of full effect for the left side, in a Z-up frame
// ((x, y, z) is (x, z, -y) in the skeleton's Y-up frame), carried by the parent's frame ("hips"
// takes no side); the right side mirrors x. A shape shows once its bone points more than
// `rest_margin` (a cosine) closer to the target than at rest and within `cone_deg` of it, and
// weighs x^2 with x its share of the way from that threshold to the target. Shapes on one bone
// (a group) are scaled down together when their weights sum above 1.
//
// The modifier "CorrectiveShapes" sets those weights on every "corr_" shape of the model's
// meshes each frame (0 for a shape the file does not describe). The mentor model loader calls
// `setup` before attaching it and drops it when that returns false.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "dancer/rig_bones.hpp"
#include "engine/anim/skeleton_modifier.hpp"

namespace zel {

class Node;
class BlendShapeTarget;

struct CorrectiveShape {
  std::string shape;   // "corr_%s.%s" (shape id, side)
  int bone = -1;       // the bending bone
  int parent = -1;     // the bone whose frame carries the target
  glm::vec3 target{0.0f, 1.0f, 0.0f};  // unit, in the parent's rest frame
  float lo = 0.0f;     // cosine at which the shape begins to show
  std::string group;   // "%s.%s" (the file's bone, side)
};

class CorrectiveShapes {
 public:
  static constexpr std::string_view DATA_PATH = "game/data/rig/tavico_correctives_v1.json";
  static constexpr std::string_view SHAPE_PREFIX = "corr_";
  static constexpr double DEFAULT_CONE_DEG = 60.0;
  static constexpr double DEFAULT_REST_MARGIN = 0.05;

  // The file's object; an empty object when it is missing or not a JSON object.
  static Json load_data(std::string_view path = DATA_PATH);
  // One shape per id and side whose bone and parent exist, left before right.
  static std::vector<CorrectiveShape> describe(const std::vector<std::string>& names, const std::vector<int>& parents,
                                               const std::vector<Xform>& rests, const Json& data);
  static std::vector<CorrectiveShape> describe(const std::vector<std::string>& names, const std::vector<int>& parents,
                                               const std::vector<Xform>& rests) {
    return describe(names, parents, rests, load_data());
  }
  // Shape name -> weight, for skeleton-space bone transforms indexed by bone.
  static std::map<std::string, float> weights(const std::vector<CorrectiveShape>& description,
                                              const std::vector<Xform>& globals);
  // The same weights in description order, from the poses of the tracked bones.
  static void weights_into(const std::vector<CorrectiveShape>& description, const BoneGlobals& globals,
                           std::vector<float>& out);
};

class CorrectiveShapesModifier : public SkeletonModifier {
 public:
  static constexpr std::string_view NAME = "CorrectiveShapes";

  explicit CorrectiveShapesModifier(std::string name = std::string(NAME)) : SkeletonModifier(std::move(name)) {}
  std::string_view type_name() const override { return "CorrectiveShapesModifier"; }

  struct MeshShapes {
    NodeHandle node;           // the mesh instance
    BlendShapeTarget* target = nullptr;
    std::vector<std::pair<std::string, int>> shapes;  // its "corr_" shapes: name, blend shape index
    std::vector<int> described;                        // per shape: index in desc, -1 when not described
  };

  std::string data_path{CorrectiveShapes::DATA_PATH};  // the file setup() reads
  std::vector<CorrectiveShape> desc;
  std::vector<MeshShapes> meshes;
  std::map<std::string, float> last;  // shape name -> weight of the last frame

  // Describes the shapes on the skeleton and collects the "corr_" shapes of every mesh instance
  // under the model root; true when some mesh has one and the description is not empty.
  bool setup(Skeleton& skeleton, Node& model_root);

  void process_modification(Skeleton& skeleton, double delta) override;

 private:
  void _index_description();

  BoneGlobals _globals;
  std::vector<std::vector<int>> _groups;  // shapes per group, from desc
  std::vector<float*> _last;              // desc index -> its entry in `last`
  std::vector<float> _weights;
};

}  // namespace zel
