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

// How finely the body is divided: around the tubes, along the limbs, over the rounded ends and
// the head, and whether the small parts (fingers, thumb, nose) are tubes of their own. The
// crowd's figures, a few pixels wide from the audience's camera, use the coarse one: the
// software rasteriser shades whole 4 x 4 blocks, so triangles of a pixel or two cost many times
// what they show.
struct TechnicalMeshDetail {
  int radial = 14;
  int limb_divisor = 1;  // rings along a limb: its own count divided by this (at least 1)
  int end_rings = 2;     // rings of a rounded end (0: the tube ends flat)
  int head_rings = 12;
  bool small_parts = true;  // without them a hand is one mitten from the wrist to the fingertips
  static TechnicalMeshDetail full() { return {}; }
  static TechnicalMeshDetail crowd() { return {6, 4, 0, 4, false}; }
};

// Needs the standard rig's bones ("hips", "chest", "head", and the sided arm and leg chains);
// an empty mesh when one of them is missing.
TechnicalMesh build_technical_mesh(const BodyRig& rig, const TechnicalMeshDetail& detail = {});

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
