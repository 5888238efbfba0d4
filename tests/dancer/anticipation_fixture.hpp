#pragma once
// The technical body as the anticipation tests see it: its rig built from the standard rig's
// rests and the model's own skinned point clouds, and a layer holding one prep of a profile at
// full weight. Most tests need only the body at rest (`anticipation_body`, quick to build);
// those that pose it from its procedural clips take them from the shipped standard model.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/paths.hpp"
#include "dancer/anticipation_layer.hpp"
#include "dancer/anticipation_rig.hpp"
#include "dancer/pose_sampler.hpp"
#include "dancer/technical_body.hpp"
#include "engine/anim/skeleton.hpp"
#include "shipped_body.hpp"

namespace zel::test {

// The technical body's rig and mesh without its clips.
inline std::shared_ptr<const TechnicalBodyData> technical_body_at_rest() {
  static const std::shared_ptr<const TechnicalBodyData> data = [] {
    auto d = std::make_shared<TechnicalBodyData>();
    auto path = paths::packaged(BodyRig::STANDARD_PATH);
    auto rig_json = path ? json::load_object(*path) : std::nullopt;
    auto rig = rig_json ? BodyRig::from_json(*rig_json) : std::nullopt;
    EXPECT_TRUE(rig);
    if (!rig) return std::shared_ptr<TechnicalBodyData>();
    d->rig_json = *rig_json;
    d->rig = *rig;
    d->mesh = build_technical_mesh(d->rig);
    d->clips = std::make_shared<ClipLibrary>();
    return d;
  }();
  return data;
}

// A "Model" of the technical body; without clips unless asked for.
inline std::unique_ptr<Node3D> technical_model(bool with_clips = false) {
  if (with_clips) return shipped_body();
  auto data = technical_body_at_rest();
  return data ? TechnicalBody::create_model(*data) : nullptr;
}

struct AnticipationBody {
  std::vector<std::string> names;
  std::vector<int> parents;
  std::vector<Xform> rests;
  MeshPoints points;
  std::shared_ptr<const AnticipationRig> rig;

  RigPose rest() const { return rests; }
  int bone(std::string_view name) const { return rig->index_of(name); }
};

inline const AnticipationBody& anticipation_body() {
  static const AnticipationBody body = [] {
    AnticipationBody b;
    auto model = technical_model();
    if (!model) return b;
    const Skeleton* skeleton = model->find_first<Skeleton>();
    for (int i = 0; i < skeleton->bone_count(); ++i) {
      b.names.push_back(skeleton->bone_name(i));
      b.parents.push_back(skeleton->bone_parent(i));
      b.rests.push_back(skeleton->bone_rest(i));
    }
    b.points = PoseSampler::collect_mesh_points(*model);
    b.rig = AnticipationRig::create(b.names, b.parents, b.rests, b.points);
    EXPECT_TRUE(b.rig);
    return b;
  }();
  return body;
}

// Local poses of the technical body's procedural clips (root at rest).
inline const PoseSampler& technical_clips() {
  static const std::shared_ptr<PoseSampler> sampler = [] {
    auto model = technical_model(true);
    return model ? PoseSampler::from_model(*model) : nullptr;
  }();
  return *sampler;
}

// A mix of one profile at a weight.
inline AnticipationMix mix_of(const AnticipationProfile& profile, double weight = 1.0) {
  return {{std::make_shared<const AnticipationProfile>(profile), weight}};
}

// The packaged catalog, read once.
inline const AnticipationLayer& packaged_layer() {
  static const AnticipationLayer layer = AnticipationLayer::load_from_file();
  return layer;
}

// A layer holding one live prep of `key` from the packaged catalog at full weight (its exit
// reached, before the hand-off).
inline bool hold_full_prep(AnticipationLayer& layer, const std::string& key) {
  layer.clear();
  if (!layer.begin(1, key, 0.0, 1.0)) return false;
  layer.update(1.0);
  return layer.weight_of(1) > 0.999;
}

}  // namespace zel::test
