#pragma once
// A small skinned figure for the renderer's tests: 14 bones, each limb a capsule rigidly skinned
// to its bone, under a Node3D "<name>" holding the skeleton "Skeleton", the mesh "Body" and a
// clip player whose root is the figure.
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/render/nodes.hpp"
#include "engine/render/skin.hpp"

namespace zel::test {

struct CapsuleRig {
  std::vector<std::string> bone_names;
  std::vector<int> parents;           // -1 for the root
  std::vector<glm::mat4> rest_local;  // bone to parent at rest
  MeshPtr mesh;                       // skinned, model space
  Skin skin;
  // Global bone transforms from local rotations (one per bone, identity = rest).
  std::vector<glm::mat4> globals(const std::vector<glm::mat4>& local_pose) const;
};
std::shared_ptr<const CapsuleRig> capsule_rig();

struct CapsuleFigure {
  Node3D* root = nullptr;
  Skeleton* skeleton = nullptr;
  MeshInstance3D* body = nullptr;
  ClipPlayer* player = nullptr;
};
CapsuleFigure add_capsule_figure(Node& parent, const std::string& name, const CapsuleRig& rig);

}  // namespace zel::test
