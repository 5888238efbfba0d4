// The standard rig model game/assets/characters/tavico/tavico.glb: the technical body as
// tools/make_tavico writes it. The shipped file is what the generator writes now, the same
// bytes every time, valid for the Khronos validator, and it imports with the run-time body's
// bones in the same order and the same clips, one beat to the second.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "dancer/technical_body.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/gltf/gltf_import.hpp"
#include "engine/render/nodes.hpp"
#include "support/gltf_validator.hpp"

namespace zel {
namespace {

std::filesystem::path shipped() { return *paths::packaged(TechnicalBody::STANDARD_MODEL_PATH); }

TEST(StandardModel, GeneratorWritesTheShippedBytesEveryTime) {
  auto data = TechnicalBody::shared();
  ASSERT_TRUE(data);
  std::vector<uint8_t> first, second;
  ASSERT_TRUE(TechnicalBody::export_standard_model(*data, &first).ok);
  ASSERT_TRUE(TechnicalBody::export_standard_model(*data, &second).ok);
  EXPECT_EQ(first, second);
  auto file = files::read_text(shipped());
  ASSERT_TRUE(file) << "run tools/make_tavico";
  EXPECT_TRUE(std::string(first.begin(), first.end()) == *file)
      << "the shipped model is out of date: run tools/make_tavico";
}

TEST(StandardModel, PassesTheGltfValidator) {
  std::string report;
  EXPECT_EQ(test::gltf_validator_errors(shipped(), &report), 0) << report;
}

TEST(StandardModel, ImportsWithTheBodysBonesInOrderAndItsClips) {
  auto data = TechnicalBody::shared();
  ASSERT_TRUE(data);
  GltfImportOptions options;
  options.bake_fps = 30.0;
  GltfImportResult res = import_gltf(shipped(), options);
  ASSERT_TRUE(res.ok()) << res.status.error;
  auto* skeleton = res.root->find_first<Skeleton>();
  ASSERT_TRUE(skeleton);
  std::vector<std::string> bones;
  for (int b = 0; b < skeleton->bone_count(); ++b) bones.push_back(skeleton->bone_name(b));
  EXPECT_EQ(bones, data->rig.names);
  auto meshes = res.root->find_all<MeshInstance3D>();
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_EQ(meshes[0]->skeleton(), skeleton);
  EXPECT_EQ(meshes[0]->mesh()->triangle_count(), data->mesh.mesh->triangle_count());

  auto* player = res.root->find_first<ClipPlayer>();
  ASSERT_TRUE(player);
  auto ids = player->animation_list();
  auto want = data->clips->ids();
  std::sort(ids.begin(), ids.end());
  std::sort(want.begin(), want.end());
  ASSERT_EQ(ids, want);
  // One beat is one second in the file; the hips travel the same path.
  const int hips = skeleton->find_bone("hips");
  auto model = TechnicalBody::create_model(*data);
  auto* body_player = model->find_first<ClipPlayer>();
  auto* body_skeleton = model->find_first<Skeleton>();
  for (const std::string& id : want) {
    SCOPED_TRACE(id);
    auto imported = player->get_animation(id);
    ASSERT_TRUE(imported);
    EXPECT_NEAR(imported->length, data->clips->get(id)->length, 1e-3);
    ASSERT_TRUE(player->play(id) && body_player->play(id));
    for (double t : {0.0, imported->length * 0.37, imported->length * 0.81}) {
      player->seek(t, true);
      body_player->seek(t, true);
      glm::vec3 a = skeleton->bone_global_pose(hips).origin, b = body_skeleton->bone_global_pose(hips).origin;
      EXPECT_LT(glm::length(a - b), 0.02f) << "beat " << t;
    }
  }
}

}  // namespace
}  // namespace zel
