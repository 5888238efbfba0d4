#pragma once
// The generated mentor body for the tests: the variants the game carries (the generated copies,
// whatever developer files the machine has), loaded as the dancer loads them, against the
// technical body as the standard rig and the source of clips.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dancer/meshy.hpp"
#include "dancer/pose_sampler.hpp"
#include "engine/scene/node3d.hpp"
#include "rig_fixture.hpp"

namespace zel::test {

// The technical body (its procedural clips in its player), built once.
const Node3D& technical_model();
// A sampler over the standard rig file's skeleton: the standard load_model checks against.
const PoseSampler& standard_sampler();
// The standard rig's bones as fixture bones (rig_fixture.hpp), in the standard order.
std::vector<FixtureBone> standard_bones();
// The generated copy of a variant's file.
std::filesystem::path generated_variant(std::string_view id);
// Meshy::load_model of the generated copy; null when it does not load.
std::unique_ptr<Node3D> load_variant(std::string_view id);
// The same with the technical clips `ids` (all when empty) added and prepared.
std::unique_ptr<Node3D> prepared_variant(std::string_view id, const std::vector<std::string>& ids = {},
                                         FitReport* report = nullptr);

}  // namespace zel::test
