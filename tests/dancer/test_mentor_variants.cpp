// The generated mentor body the game carries, one file per rig variant: the shipped files are
// what the generator writes now, the same bytes every run, valid for the Khronos validator; each
// loads through Meshy::load_model with exactly the modifiers its bones and shapes call for, on a
// skeleton of the standard rig whose elbows rest bent; and the technical body's clips, copied and
// prepared, keep every variant's skin above the floor at every key.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "dancer/body_rig.hpp"
#include "dancer/corrective_shapes.hpp"
#include "dancer/mentor_body.hpp"
#include "dancer/rig_anatomy.hpp"
#include "dancer/rig_hands.hpp"
#include "dancer/rig_helpers.hpp"
#include "dancer/rig_variants.hpp"
#include "dancer/technical_mesh.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/render/nodes.hpp"
#include "support/gltf_validator.hpp"
#include "mentor_models.hpp"

namespace zel {
namespace {

TEST(MentorVariants, GeneratorWritesTheShippedBytesEveryTime) {
  for (const RigVariant& v : RigVariants::VARIANTS) {
    SCOPED_TRACE(std::string(v.id));
    std::vector<uint8_t> first, second;
    ASSERT_TRUE(MentorBody::export_variant(v.id, &first).ok);
    ASSERT_TRUE(MentorBody::export_variant(v.id, &second).ok);
    EXPECT_EQ(first, second);
    EXPECT_LT(first.size(), 600u * 1024u);  // a body, not a scan
    auto file = files::read_text(test::generated_variant(v.id));
    ASSERT_TRUE(file) << "run tools/make_mentor_rigs";
    EXPECT_TRUE(std::string(first.begin(), first.end()) == *file) << "the shipped file is out of date: run tools/make_mentor_rigs";
  }
}

TEST(MentorVariants, PassTheGltfValidator) {
  for (const RigVariant& v : RigVariants::VARIANTS) {
    std::string report;
    EXPECT_EQ(test::gltf_validator_errors(test::generated_variant(v.id), &report), 0) << v.id << "\n" << report;
  }
}

struct VariantCase {
  const char* id;
  std::vector<std::string> modifiers;
  int bones;
};

std::vector<VariantCase> variant_cases() {
  return {{"atual", {}, 18},
          {"anatomico_v1", {"AnatomicalHelpers"}, 30},
          {"anatomico_v2", {"AnatomicalHelpers"}, 32},
          {"anatomico_v3", {"AnatomicalHelpers", "CorrectiveShapes"}, 32},
          {"anatomico_v3_maos", {"HandPoses", "AnatomicalHelpers", "CorrectiveShapes"}, 62},
          {"anatomico_v2_maos", {"HandPoses", "AnatomicalHelpers"}, 62}};
}

std::string case_name(const ::testing::TestParamInfo<VariantCase>& info) { return info.param.id; }

class MentorVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(MentorVariant, LoadsWithTheModifiersItsFeaturesCallFor) {
  const VariantCase& c = GetParam();
  const RigVariant* info = nullptr;
  for (const RigVariant& v : RigVariants::VARIANTS)
    if (v.id == c.id) info = &v;
  ASSERT_TRUE(info);
  auto model = test::load_variant(c.id);
  ASSERT_TRUE(model);
  auto* skeleton = model->find_first<Skeleton>();
  ASSERT_TRUE(skeleton);
  EXPECT_EQ(skeleton->modifier_order(), c.modifiers);
  // The joints hang from the file's root: the clip player stands beside the skeleton.
  EXPECT_EQ(skeleton->parent(), model.get());
  EXPECT_EQ(model->find_first<ClipPlayer>()->parent(), model.get());

  // The standard bones first, in the standard order; then the helpers of the variant's
  // generation and, with hands, fifteen finger bones a hand.
  ASSERT_EQ(skeleton->bone_count(), c.bones);
  const auto& standard = test::standard_sampler().bone_names();
  for (std::size_t b = 0; b < standard.size(); ++b) EXPECT_EQ(skeleton->bone_name(int(b)), standard[b]);
  int helpers = 0, fingers = 0;
  for (int b = int(standard.size()); b < skeleton->bone_count(); ++b) {
    helpers += RigHelpers::is_helper(skeleton->bone_name(b));
    fingers += RigHands::is_finger(skeleton->bone_name(b));
  }
  EXPECT_EQ(fingers, info->hands ? 30 : 0);
  EXPECT_EQ(helpers, c.bones - int(standard.size()) - fingers);
  EXPECT_EQ(skeleton->find_bone(RigHelpers::SECOND_GENERATION_BONE) >= 0,
            std::string(c.id) != "atual" && std::string(c.id) != "anatomico_v1");

  // The elbows rest bent by more than 3 degrees, so their hinge axis is read from the rest; the
  // knees rest straight.
  auto sampler = PoseSampler::from_model(*model);
  const RigAnatomy anatomy(sampler->rest_pose());
  ASSERT_TRUE(anatomy.status().ok) << anatomy.status().error;
  for (const char* key : {"cotovelo.L", "cotovelo.R"}) {
    ASSERT_TRUE(anatomy.frame(key)) << key;
    EXPECT_NEAR(anatomy.frame(key)->offset, MentorBody::ELBOW_REST_BEND_DEG, 0.01) << key;
    // Bending further is forward, toward +Z, on both arms.
    const Pose bent = anatomy.compose(sampler->bone_names(), sampler->parents(), sampler->rests(), {{key, {60.0}}});
    const std::string side = std::string(key).substr(std::string(key).size() - 1);
    EXPECT_GT(bent.at("hand." + side).origin.z, 0.15f) << key;
  }
  EXPECT_EQ(anatomy.frame("joelho.L")->offset, 0.0);

  // Corrective shapes for every shape of the data and side, on every surface; none elsewhere.
  auto meshes = model->find_all<MeshInstance3D>();
  ASSERT_FALSE(meshes.empty());
  std::set<std::string> shapes;
  for (const MeshInstance3D* mi : meshes)
    for (const std::string& name : mi->mesh()->blend_shape_names()) shapes.insert(name);
  std::set<std::string> want;
  const Json data = json::get_object(CorrectiveShapes::load_data(), "shapes");
  if (info->correctives)
    for (const auto& [id, spec] : data.items())
      for (const char* side : {".L", ".R"}) want.insert("corr_" + id + side);
  EXPECT_EQ(shapes, want);
  if (info->correctives) {
    auto* correctives = dynamic_cast<CorrectiveShapesModifier*>(skeleton->find_modifier("CorrectiveShapes"));
    ASSERT_TRUE(correctives);
    EXPECT_EQ(correctives->desc.size(), want.size());
  }

  // A finer skin than the technical body's; with hands, every finger bone carries skin.
  std::size_t triangles = 0;
  for (const MeshInstance3D* mi : meshes) triangles += mi->mesh()->triangle_count();
  const auto rig = BodyRig::load_standard();
  ASSERT_TRUE(rig);
  EXPECT_GT(triangles, build_technical_mesh(*rig).mesh->triangle_count() * 3 / 2);
  for (int b = 0; b < skeleton->bone_count(); ++b) {
    const std::string& name = skeleton->bone_name(b);
    if (!RigHands::is_finger(name)) continue;
    const auto* points = sampler->mesh_points().find(name);
    EXPECT_TRUE(points && points->size() >= 20) << name;
  }
  // The soles rest on the floor.
  const LowestPoint lowest = sampler->mesh_lowest(sampler->rest_pose());
  EXPECT_GE(lowest.y, -1e-5);
  EXPECT_LT(lowest.y, 1e-3);
  EXPECT_TRUE(lowest.bone == "foot.L" || lowest.bone == "foot.R") << lowest.bone;
}

INSTANTIATE_TEST_SUITE_P(Variants, MentorVariant, ::testing::ValuesIn(variant_cases()), case_name);

// One test for every variant: the technical body they all take their clips from is built once.
TEST(MentorVariants, TechnicalClipsFittedStayAboveTheFloorAtEveryKey) {
  const auto ids = test::technical_model().find_first<ClipPlayer>()->animation_list();
  for (const VariantCase& c : variant_cases()) {
    SCOPED_TRACE(c.id);
    FitReport report;
    auto model = test::prepared_variant(c.id, {}, &report);
    ASSERT_TRUE(model);
    auto sampler = PoseSampler::from_model(*model);
    ASSERT_EQ(report.size(), ids.size());
    Pose pose;
    for (const std::string& id : ids) {
      ASSERT_TRUE(sampler->has_animation(id)) << id;
      double lowest = 1e9, at = 0.0;
      for (double t : Meshy::_key_times(*sampler->clip(id))) {
        sampler->pose_into(pose, id, t, true);
        const double y = sampler->mesh_lowest(pose).y;
        if (y < lowest) {
          lowest = y;
          at = t;
        }
      }
      EXPECT_GE(lowest, 0.0029) << id << " at beat " << at;
    }
  }
}

}  // namespace
}  // namespace zel
