#pragma once
// The technical body as the shipped standard model holds it (game/assets/characters/tavico/
// tavico.glb, which the standard-model test keeps equal to what the generator writes), with the
// loop flags of the procedural clip data: the body, its skinned mesh and its procedural clips
// (one beat to the second) without running the clip generator, for tests that only play them.
#include <gtest/gtest.h>

#include <memory>

#include "core/paths.hpp"
#include "dancer/procedural_clips.hpp"
#include "dancer/technical_body.hpp"
#include "engine/gltf/model_cache.hpp"

namespace zel::test {

inline std::unique_ptr<Node3D> shipped_body() {
  static const std::shared_ptr<ModelResource> resource = [] {
    auto path = paths::packaged(TechnicalBody::STANDARD_MODEL_PATH);
    auto res = path ? ModelResource::load(*path) : nullptr;
    auto rig = BodyRig::load_standard();
    auto data = paths::packaged(ProceduralClipSet::DATA_PATH);
    auto clips = data ? json::load_object(*data) : std::nullopt;
    auto set = rig && clips ? ProceduralClipSet::from_json(*clips, *rig) : std::nullopt;
    EXPECT_TRUE(res && res->clips() && set);
    if (res && res->clips() && set)
      for (const ClipRecipe& r : set->recipes)
        if (auto clip = res->clips()->get(r.id)) clip->loop_mode = r.loop ? LoopMode::linear : LoopMode::none;
    return res;
  }();
  return resource ? resource->instantiate(std::string(TechnicalBody::MODEL_NAME)) : nullptr;
}

}  // namespace zel::test
