#pragma once
// The technical body's skinned mesh, built in code around the bones of a rig in its rest pose:
// a dancer of rounded tubes (head, neck, torso, pelvis, arms, legs) with flat-soled feet and
// flat-palmed hands, weighted to the rig with smooth two-bone weights at the joints. Four
// surfaces carry the named materials "tavico_skin", "tavico_shirt", "tavico_pants" and
// "tavico_shoes". Bind i is bone i of the rig.
#include <glm/glm.hpp>
#include <vector>

#include "dancer/body_rig.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/skin.hpp"

namespace zel {

struct TechnicalMesh {
  MeshPtr mesh;
  Skin skin;
  // Half thickness of the hand below its bone axis: a palm laid flat on the floor leaves the
  // wrist this high.
  static constexpr float PALM_DEPTH = 0.017f;
};

// Needs the standard rig's bones ("hips", "chest", "head", and the sided arm and leg chains);
// an empty mesh when one of them is missing.
TechnicalMesh build_technical_mesh(const BodyRig& rig);

// The skinned positions of every vertex of the mesh under a pose (skeleton space), surface
// after surface, and the bone with the largest weight of each vertex.
struct SkinnedPoints {
  std::vector<glm::vec3> positions;
  std::vector<int> main_bone;
};
SkinnedPoints skin_points(const TechnicalMesh& body, const BodyGlobals& globals);
// Lowest skinned point (skeleton space y) under a pose.
float lowest_point(const TechnicalMesh& body, const BodyGlobals& globals);

}  // namespace zel
