#pragma once
// Small rigged models for the pose and clip-library tests: a few bones with a skinned box on each
// (every vertex weighs only on its own bone), a clip player beside the skeleton, and clips made
// key by key. They can be written as .glb files with our exporter, as clip sources are.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/gltf/gltf_import.hpp"
#include "engine/render/nodes.hpp"

namespace zel::test {

struct FixtureBone {
  std::string name;
  std::string parent;  // "" for a root
  glm::vec3 position{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

inline glm::quat turn_deg(float degrees, const glm::vec3& axis) { return glm::angleAxis(glm::radians(degrees), axis); }

// root -> hips -> {chest, thigh.L}; the chest and the thigh have turned rests, so a sampler that
// drops a rest rotation or composes in the wrong order shows it.
inline std::vector<FixtureBone> four_bone_rig() {
  return {{"root", "", {0.0f, 0.0f, 0.0f}},
          {"hips", "root", {0.0f, 0.9f, 0.0f}},
          {"chest", "hips", {0.0f, 0.3f, 0.0f}, turn_deg(20.0f, {1, 0, 0})},
          {"thigh.L", "hips", {0.1f, -0.05f, 0.0f}, turn_deg(180.0f, {1, 0, 0})}};
}

inline void build_bones(Skeleton& sk, const std::vector<FixtureBone>& bones) {
  for (const auto& b : bones) sk.add_bone(b.name);
  for (const auto& b : bones) {
    const int i = sk.find_bone(b.name);
    if (!b.parent.empty()) sk.set_bone_parent(i, sk.find_bone(b.parent));
    sk.set_bone_rest(i, Xform::from(b.rotation, b.position));
  }
  sk.reset_poses_to_rest();
}

// A skeleton's bones as fixture bones, in its order.
inline std::vector<FixtureBone> bones_of(const Skeleton& sk) {
  std::vector<FixtureBone> out;
  for (int b = 0; b < sk.bone_count(); ++b) {
    const Xform& r = sk.bone_rest(b);
    const int p = sk.bone_parent(b);
    out.push_back({sk.bone_name(b), p >= 0 ? sk.bone_name(p) : "", r.origin, r.rotation()});
  }
  return out;
}

inline glm::mat4 inverse_global_rest(const Skeleton& sk, int bone) {
  const Xform g = sk.bone_global_rest(bone);
  glm::mat4 m(g.basis);
  m[3] = glm::vec4(g.origin, 1.0f);
  return glm::inverse(m);
}

// One mesh with a box of `size` around every bone's rest origin (but the bone named `skip`),
// each vertex weighing 1 on that bone (bind i is bone i).
inline void add_boxes(Skeleton& sk, float size = 0.1f, std::string_view skip = {}) {
  auto mesh = std::make_shared<Mesh>();
  mesh->name = "boxes";
  auto skin = std::make_shared<Skin>();
  Surface surface;
  for (int b = 0; b < sk.bone_count(); ++b) {
    skin->add_named_bind(sk.bone_name(b), inverse_global_rest(sk, b));
    if (!skip.empty() && sk.bone_name(b) == skip) continue;
    const glm::vec3 c = sk.bone_global_rest(b).origin;
    const Surface box = primitives::box(glm::vec3(size))->surfaces[0];
    const auto base = uint32_t(surface.positions.size());
    for (std::size_t v = 0; v < box.positions.size(); ++v) {
      surface.positions.push_back(box.positions[v] + c);
      surface.normals.push_back(box.normals[v]);
      surface.bone_indices.push_back({uint16_t(b), 0, 0, 0});
      surface.bone_weights.emplace_back(1.0f, 0.0f, 0.0f, 0.0f);
    }
    for (uint32_t i : box.indices) surface.indices.push_back(base + i);
  }
  mesh->surfaces.push_back(std::move(surface));
  auto* mi = sk.make_child<MeshInstance3D>("Boxes");
  mi->set_mesh(mesh);
  mi->skin = skin;
}

struct FixtureModel {
  std::unique_ptr<Node3D> root;
  Skeleton* skeleton = nullptr;
  ClipPlayer* player = nullptr;
};

// Model -> Skeleton (with the boxes when `boxes`) and AnimationPlayer holding `clips`.
inline FixtureModel fixture_model(const std::vector<FixtureBone>& bones,
                                  const std::vector<std::shared_ptr<Clip>>& clips = {}, bool boxes = true) {
  FixtureModel m;
  m.root = std::make_unique<Node3D>("Model");
  m.skeleton = m.root->make_child<Skeleton>();
  build_bones(*m.skeleton, bones);
  if (boxes) add_boxes(*m.skeleton);
  m.player = m.root->make_child<ClipPlayer>();
  auto lib = std::make_shared<ClipLibrary>();
  for (const auto& c : clips) lib->add(c->name, c);
  m.player->set_default_library(lib);
  return m;
}

// Keys for one bone's track in a clip, on "Skeleton:<bone>".
inline void rotation_keys(Clip& clip, const std::string& bone, const std::vector<std::pair<double, glm::quat>>& keys) {
  std::size_t t = clip.add_track(TrackType::rotation, "Skeleton:" + bone);
  for (const auto& [time, q] : keys) clip.track(t).insert_key(time, q);
}
inline void position_keys(Clip& clip, const std::string& bone, const std::vector<std::pair<double, glm::vec3>>& keys) {
  std::size_t t = clip.add_track(TrackType::position, "Skeleton:" + bone);
  for (const auto& [time, p] : keys) clip.track(t).insert_key(time, p);
}

inline std::vector<uint8_t> glb_bytes(const Node& model) {
  std::vector<uint8_t> bytes;
  Status s = export_glb(model, &bytes);
  EXPECT_TRUE(s.ok) << s.error;
  return bytes;
}

inline void write_glb(const Node& model, const std::filesystem::path& path) {
  auto bytes = glb_bytes(model);
  EXPECT_TRUE(files::write_atomic(path, std::string(bytes.begin(), bytes.end())).ok);
}

}  // namespace zel::test
