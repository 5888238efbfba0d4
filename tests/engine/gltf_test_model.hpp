/*
 * Builds a complete scene in memory when a RigModel is constructed: an armature with the packaged
 * rig, two boned meshes and a player with one clip. The constructor works top down, since skinning
 * looks bones up by name and so needs the rig loaded first. skin_mesh then gives each mesh its own
 * vertex weights and skin, and materials and blend shape go on the copy it leaves behind. The
 * tracks address those same nodes by path.
 */
#pragma once
// The model the glTF tests export and import: the standard rig under Model/Armature with two
// skinned meshes ("body" with the blend shape "smile", "cap" bound to the head), two named
// materials and one clip "wave" on the player beside Armature.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/rig.hpp"
#include "engine/render/nodes.hpp"

namespace zel::test {

// Maps skeleton space into the bone's own space at rest. The basis fills the upper 3x3, the origin
// goes in the fourth column, and the whole is inverted.
inline glm::mat4 inverse_rest(const Skeleton& sk, int bone) {
  Xform g = sk.bone_global_rest(bone);
  glm::mat4 m(g.basis);
  m[3] = glm::vec4(g.origin, 1.0f);
  return glm::inverse(m);
}

// A box skinned over `bones`: each vertex weighs on two binds, by its height.
inline std::shared_ptr<Skin> skin_mesh(MeshInstance3D& mi, const Skeleton& sk, const std::vector<std::string>& bones) {
  // Binds are added in the order of `bones`, so the vertex indices below count within that list
  // and are not skeleton bone numbers. `bones` needs at least one name, as the indices are taken
  // modulo its size.
  auto skin = std::make_shared<Skin>();
  for (const auto& b : bones) skin->add_named_bind(b, inverse_rest(sk, sk.find_bone(b)));
  skin->resolve([&] {
    std::vector<std::string> names;
    for (int i = 0; i < sk.bone_count(); ++i) names.push_back(sk.bone_name(i));
    return names;
  }());
  // Works on a copy, so the mesh passed in stays as it was for other holders.
  auto mesh = std::make_shared<Mesh>(*mi.mesh());
  for (auto& s : mesh->surfaces) {
    s.bone_indices.clear();
    s.bone_weights.clear();
    for (size_t v = 0; v < s.positions.size(); ++v) {
      uint16_t a = uint16_t(v % bones.size()), b = uint16_t((v + 1) % bones.size());
      // Weights cycle with the vertex index through 0.25, 0.5 and 0.75, the second bind taking the
      // rest so the sum stays 1. With five bones, vertex 4 has binds 4 and 0 at 0.5 each; a single
      // bone gets the full weight.
      float w = bones.size() == 1 ? 1.0f : 0.25f + 0.5f * float(v % 3) / 2.0f;
      s.bone_indices.push_back({a, b, 0, 0});
      s.bone_weights.emplace_back(w, 1.0f - w, 0.0f, 0.0f);
    }
  }
  mi.set_mesh(mesh);
  mi.skin = skin;
  return skin;
}

// root owns the whole tree; the raw pointers point into it and are good only while it lives.
struct RigModel {
  std::unique_ptr<Node3D> root = std::make_unique<Node3D>("Model");
  Skeleton* skeleton = nullptr;
  MeshInstance3D* body = nullptr;
  MeshInstance3D* cap = nullptr;
  ClipPlayer* player = nullptr;
  std::shared_ptr<Clip> wave;

  RigModel() {
    auto* armature = root->make_child<Node3D>("Armature");
    skeleton = armature->make_child<Skeleton>();
    auto rig = paths::packaged(std::string(STANDARD_RIG_PATH));
    // ASSERT macros cannot be used in a constructor, so a failed load is recorded and building
    // goes on.
    EXPECT_TRUE(rig && load_rig_file(*skeleton, *rig).ok);

    auto skin_mat = Material::standard(glm::vec4(0.80f, 0.55f, 0.40f, 1.0f), 0.7f, 0.0f);
    skin_mat->name = "pele";
    auto cap_mat = Material::standard(glm::vec4(0.90f, 0.10f, 0.15f, 1.0f), 0.4f, 0.2f);
    cap_mat->name = "bone_vermelho";
    cap_mat->double_sided = true;

    body = skeleton->make_child<MeshInstance3D>("body");
    body->set_mesh(primitives::box(glm::vec3(0.4f, 1.2f, 0.25f)));
    skin_mesh(*body, *skeleton, {"hips", "chest", "upper_arm.L", "forearm.L", "thigh.R"});
    // The cast is valid because skin_mesh has just put in a Mesh created non-const.
    auto body_mesh = std::const_pointer_cast<Mesh>(body->mesh());
    body_mesh->name = "body_mesh";
    for (auto& s : body_mesh->surfaces) {
      s.material = skin_mat;
      BlendShape smile{"smile", {}, {}};
      for (size_t v = 0; v < s.positions.size(); ++v) smile.position_deltas.emplace_back(0.0f, 0.01f * float(v % 4), 0.02f);
      s.blend_shapes.push_back(smile);
    }
    body->set_mesh(body_mesh);

    cap = skeleton->make_child<MeshInstance3D>("cap");
    cap->set_mesh(primitives::cylinder(0.12f, 0.12f, 0.08f, 12, 1));
    skin_mesh(*cap, *skeleton, {"head"});
    auto cap_mesh = std::const_pointer_cast<Mesh>(cap->mesh());
    cap_mesh->name = "cap_mesh";
    for (auto& s : cap_mesh->surfaces) s.material = cap_mat;

    player = root->make_child<ClipPlayer>();
    wave = std::make_shared<Clip>("wave", 1.0);
    size_t arm_i = wave->add_track(TrackType::rotation, "Armature/Skeleton:upper_arm.L");
    size_t fore_i = wave->add_track(TrackType::rotation, "Armature/Skeleton:forearm.L");
    size_t hips_i = wave->add_track(TrackType::position, "Armature/Skeleton:hips");
    size_t smile_i = wave->add_track(TrackType::blend_shape, "Armature/Skeleton/body:smile");
    // References are taken once all four tracks exist, so no later add_track can move a track away
    // from them.
    Track &arm = wave->track(arm_i), &fore = wave->track(fore_i), &hips = wave->track(hips_i), &smile = wave->track(smile_i);
    // Five keys, at 0, 0.25, 0.5, 0.75 and 1.0, span the clip's whole second. At k = 3 the forearm
    // is turned 0.9 rad, the hips are at (0.06, 0.92, 0) and the smile is at 1.
    for (int k = 0; k <= 4; ++k) {
      double t = k * 0.25;
      arm.insert_key(t, glm::angleAxis(float(0.6 * std::sin(k)), glm::vec3(0, 0, 1)));
      fore.insert_key(t, glm::angleAxis(float(0.3 * k), glm::normalize(glm::vec3(1, 0.2f, 0))));
      hips.insert_key(t, glm::vec3(0.02f * float(k), 0.95f - 0.03f * float(k % 2), 0.0f));
      smile.insert_key(t, float(k % 2));
    }
    auto lib = std::make_shared<ClipLibrary>();
    lib->add("wave", wave);
    player->set_default_library(lib);
  }
};

}  // namespace zel::test
