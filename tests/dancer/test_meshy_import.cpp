// The mentor model import: rigs our exporter writes as .glb files (the standard rig, the same
// bones in another order, with helper or finger bones, one hand only, a helper under the wrong
// parent, an unknown bone, with and without "corr_" shapes, with clips, two skeletons) go through
// Meshy::load_model, which keeps or refuses each as the rig check says, adds exactly the skeleton
// modifiers the extra bones and shapes call for, puts a clip player with one empty library beside
// the skeleton, and reports nothing either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/files.hpp"
#include "dancer/detailed_rig.hpp"
#include "dancer/meshy.hpp"
#include "dancer/rig_hands.hpp"
#include "engine/anim/clip_player.hpp"
#include "mentor_models.hpp"
#include "rig_fixture.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

using test::bones_of;
using test::standard_bones;

// The standard rig's bones, then whatever an edit adds.
std::vector<test::FixtureBone> with(const std::function<void(Skeleton&)>& edit) {
  Skeleton sk;
  test::build_bones(sk, standard_bones());
  edit(sk);
  return bones_of(sk);
}

void move_to_end(std::vector<test::FixtureBone>& bones, const std::string& name) {
  auto it = std::find_if(bones.begin(), bones.end(), [&](const auto& b) { return b.name == name; });
  test::FixtureBone b = *it;
  bones.erase(it);
  bones.push_back(b);
}

struct ImportCase {
  const char* name;
  std::function<std::vector<test::FixtureBone>()> bones;
  bool corr_shape = false;  // a "corr_elbow_bend.L" shape on the mesh
  bool clip = false;        // a clip player with a clip
  bool second_skeleton = false;
  bool loads = true;
  std::vector<std::string> modifiers;  // in order
};

std::vector<ImportCase> import_cases() {
  auto helpers = [] { return with([](Skeleton& s) { DetailedRig::add_helpers(s, 2); }); };
  return {
      {"standard", standard_bones, false, false, false, true, {}},
      {"standard_with_corr_shapes", standard_bones, true, false, false, true, {"CorrectiveShapes"}},
      {"reordered_standard",
       [] {
         auto b = standard_bones();
         move_to_end(b, "head");
         return b;
       },
       false, false, false, false, {}},
      {"helpers", helpers, false, false, false, true, {"AnatomicalHelpers"}},
      {"helpers_first_generation", [] { return with([](Skeleton& s) { DetailedRig::add_helpers(s, 1); }); }, false, false,
       false, true, {"AnatomicalHelpers"}},
      {"helpers_reordered_standard",
       [&] {
         auto b = helpers();
         move_to_end(b, "head");
         move_to_end(b, "thigh.L");
         return b;
       },
       false, false, false, true, {"AnatomicalHelpers"}},
      {"helpers_and_corr_shapes", helpers, true, false, false, true, {"AnatomicalHelpers", "CorrectiveShapes"}},
      {"helper_under_wrong_parent",
       [] {
         return with([](Skeleton& s) {
           DetailedRig::add_helpers(s, 2);
           s.set_bone_parent(s.find_bone("elbow.L"), s.find_bone("forearm.L"));
         });
       },
       false, false, false, false, {}},
      {"unknown_extra_bone",
       [] {
         return with([](Skeleton& s) {
           DetailedRig::add_helpers(s, 2);
           s.set_bone_parent(s.add_bone("tail"), s.find_bone("hips"));
         });
       },
       false, false, false, false, {}},
      {"standard_bone_under_other_parent",
       [] {
         return with([](Skeleton& s) {
           DetailedRig::add_helpers(s, 2);
           s.set_bone_parent(s.find_bone("head"), s.find_bone("hips"));
         });
       },
       false, false, false, false, {}},
      {"standard_bone_missing",
       [] {
         auto b = with([](Skeleton& s) { DetailedRig::add_helpers(s, 2); });
         b.erase(std::find_if(b.begin(), b.end(), [](const auto& x) { return x.name == "head"; }));
         return b;
       },
       false, false, false, false, {}},
      {"fingers", [] { return with([](Skeleton& s) { DetailedRig::add_fingers(s, true); }); }, false, false, false, true,
       {"HandPoses"}},
      {"fingers_on_one_hand",
       [] {
         auto b = with([](Skeleton& s) { DetailedRig::add_fingers(s, true); });
         std::erase_if(b, [](const auto& x) { return RigHands::is_finger(x.name) && x.name.ends_with(".R"); });
         return b;
       },
       false, false, false, true, {"HandPoses"}},
      {"fingers_helpers_and_corr_shapes",
       [] {
         return with([](Skeleton& s) {
           DetailedRig::add_helpers(s, 2);
           DetailedRig::add_fingers(s, true);
         });
       },
       true, false, false, true, {"HandPoses", "AnatomicalHelpers", "CorrectiveShapes"}},
      {"with_clips", standard_bones, false, true, false, false, {}},
      {"two_skeletons", standard_bones, false, false, true, false, {}},
  };
}

// The fixture as a .glb: the bones with a skinned box each, optionally a corrective shape, a
// clip or a second skeleton.
void write_fixture(const ImportCase& c, const std::filesystem::path& path) {
  std::vector<std::shared_ptr<Clip>> clips;
  if (c.clip) {
    auto clip = std::make_shared<Clip>("wave", 1.0);
    test::rotation_keys(*clip, "forearm.L", {{0.0, glm::quat(1, 0, 0, 0)}, {1.0, test::turn_deg(40, {0, 0, 1})}});
    clips.push_back(clip);
  }
  test::FixtureModel m = test::fixture_model(c.bones(), clips);
  if (!c.clip) m.root->remove_child(m.player);
  if (c.corr_shape) {
    auto* mi = m.skeleton->find_first<MeshInstance3D>();
    auto mesh = std::make_shared<Mesh>(*mi->mesh());
    for (Surface& s : mesh->surfaces) {
      BlendShape shape{"corr_elbow_bend.L", std::vector<glm::vec3>(s.positions.size(), glm::vec3(0.0f)), {}};
      shape.position_deltas[0] = {0.0f, 0.01f, 0.0f};
      s.blend_shapes.push_back(shape);
    }
    mi->set_mesh(mesh);
  }
  if (c.second_skeleton) {
    auto* other = m.root->make_child<Skeleton>("Other");
    test::build_bones(*other, {{"prop_root", ""}, {"prop_tip", "prop_root", {0.0f, 0.2f, 0.0f}}});
    test::add_boxes(*other);
  }
  test::write_glb(*m.root, path);
}

class MeshyImport : public ::testing::TestWithParam<ImportCase> {};

TEST_P(MeshyImport, KeepsOrRefusesTheRigAndAddsTheModifiersItCallsFor) {
  const ImportCase& c = GetParam();
  test::TempDir dir;
  const auto path = dir / (std::string(c.name) + ".glb");
  write_fixture(c, path);
  console::Capture said;
  auto model = Meshy::load_model(path, test::standard_sampler());
  EXPECT_TRUE(said.lines().empty()) << said.lines().front();
  ASSERT_EQ(model != nullptr, c.loads);
  if (!model) return;
  auto skeletons = model->find_all<Skeleton>();
  ASSERT_EQ(skeletons.size(), 1u);
  EXPECT_EQ(skeletons[0]->modifier_order(), c.modifiers);
  // One clip player beside the skeleton, whose tracks start from the model root, with one empty
  // library named "".
  auto players = model->find_all<ClipPlayer>();
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0]->parent(), model.get());
  EXPECT_EQ(skeletons[0]->parent(), model.get());
  EXPECT_EQ(players[0]->root(), model.get());
  EXPECT_EQ(players[0]->library_names(), std::vector<std::string>{""});
  EXPECT_TRUE(players[0]->default_library()->empty());
  EXPECT_TRUE(model->get_meta("importer_meshes").is_array());
}

INSTANTIATE_TEST_SUITE_P(Rigs, MeshyImport, ::testing::ValuesIn(import_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeshyImport, CorrectiveShapesStayAwayWhenTheDataDescribesNoShape) {
  test::TempDir root;
  root.write("game/data/rig/tavico_correctives_v1.json", R"({"cone_deg": 60, "shapes": {}})");
  const auto path = root / "model.glb";
  const auto cases = import_cases();
  write_fixture(*std::find_if(cases.begin(), cases.end(), [](const auto& c) { return c.name == std::string("helpers_and_corr_shapes"); }),
                path);
  const PoseSampler& standard = test::standard_sampler();
  test::RootGuard guard(root.path());
  auto model = Meshy::load_model(path, standard);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->find_first<Skeleton>()->modifier_order(), std::vector<std::string>{"AnatomicalHelpers"});
}

TEST(MeshyImport, FilesThatAreNotModelsGiveNothingAndSayNothing) {
  test::TempDir dir;
  const auto garbage = dir.write("garbage.glb", "glTF but not really");
  const auto text = dir.write("empty.gltf", "{}");
  console::Capture said;
  for (const auto& p : {dir / "absent.glb", garbage, text, std::filesystem::path()}) {
    EXPECT_FALSE(Meshy::load_model(p, test::standard_sampler())) << p;
  }
  EXPECT_TRUE(said.lines().empty());
}

}  // namespace
}  // namespace zel
