#pragma once
// The technical body as the anticipation tests see it: its rig built from the standard rig's
// rests and the model's own skinned point clouds, a sampler of its clips, and a layer holding one
// prep of a profile at full weight.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dancer/anticipation_layer.hpp"
#include "dancer/anticipation_rig.hpp"
#include "dancer/pose_sampler.hpp"
#include "dancer/technical_body.hpp"

namespace zel::test {

struct AnticipationBody {
  std::shared_ptr<PoseSampler> sampler;
  MeshPoints points;
  std::shared_ptr<const AnticipationRig> rig;

  RigPose rest() const { return sampler->rests(); }
  RigPose clip(const std::string& id, double beat) const { return sampler->local_pose(id, beat); }
  int bone(std::string_view name) const { return rig->index_of(name); }
};

inline const AnticipationBody& anticipation_body() {
  static const AnticipationBody body = [] {
    AnticipationBody b;
    auto model = TechnicalBody::create_model();
    EXPECT_TRUE(model);
    if (!model) return b;
    b.sampler = PoseSampler::from_model(*model);
    b.points = PoseSampler::collect_mesh_points(*model);
    b.rig = AnticipationRig::create(b.sampler->bone_names(), b.sampler->parents(), b.sampler->rests(), b.points);
    EXPECT_TRUE(b.rig);
    return b;
  }();
  return body;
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
