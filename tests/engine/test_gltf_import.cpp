// glTF import: bone order from the joint lists, skeletons per joint hierarchy, plain node
// hierarchies, sampling rate, and skinning at rest.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/json.hpp"
#include "engine/gltf/gltf_import.hpp"
#include "gltf_test_model.hpp"

namespace zel {
namespace {

// Uses EXPECT_TRUE, not ASSERT_TRUE, because gtest's fatal assertions only compile in functions
// returning void. A failed export therefore marks the test as failed but still hands back whatever
// bytes were written.
std::vector<uint8_t> export_bytes(const Node& model) {
  std::vector<uint8_t> out;
  Status s = export_glb(model, &out);
  EXPECT_TRUE(s.ok) << s.error;
  return out;
}

// Rewrites the JSON chunk of a .glb (the binary chunk is kept).
std::vector<uint8_t> edit_json(const std::vector<uint8_t>& glb, const std::function<void(Json&)>& edit) {
  // A .glb starts with a 12-byte header (magic, version, total length), then the JSON chunk's
  // length at byte 12, its type at 16 and its text from byte 20. The length counts the chunk's
  // padding. memcpy reads it without needing an aligned pointer, and takes the host to be
  // little-endian, as the format is.
  uint32_t len;
  std::memcpy(&len, glb.data() + 12, 4);
  Json j = *json::parse(std::string(glb.begin() + 20, glb.begin() + 20 + len));
  edit(j);
  // Chunks must end on a 4-byte boundary, and JSON is padded with spaces, which a parser skips.
  // This has to come before the lengths below are worked out: 401 bytes of text become 404, and
  // 404 is what gets stored.
  std::string text = j.dump();
  while (text.size() % 4) text.push_back(' ');
  std::vector<uint8_t> out(glb.begin(), glb.begin() + 12);
  // The new total swaps the old JSON length for the new one. A 1000-byte file whose JSON grows
  // from 400 to 420 bytes gets 1020.
  uint32_t n = uint32_t(text.size()), total = uint32_t(glb.size() - len + text.size());
  std::memcpy(out.data() + 8, &total, 4);
  // Makes room for the JSON chunk's length and type; the type is copied unchanged from the source.
  out.resize(20);
  std::memcpy(out.data() + 12, &n, 4);
  std::memcpy(out.data() + 16, glb.data() + 16, 4);
  out.insert(out.end(), text.begin(), text.end());
  // Everything after the old JSON is appended with its own chunk header, so byte offsets in the
  // buffer views still hold, as they count from the start of the binary data.
  out.insert(out.end(), glb.begin() + 20 + len, glb.end());
  return out;
}

std::vector<std::string> bone_names(const Skeleton& sk) {
  std::vector<std::string> out;
  for (int b = 0; b < sk.bone_count(); ++b) out.push_back(sk.bone_name(b));
  return out;
}

// Rewrites the joint list of one exported rig in two orders and compares the skeleton's bone
// indices with the expected order. The edits start from the same bytes each time, so the cases do
// not build on each other.
TEST(GltfImport, BoneOrderFollowsTheFirstSkinOrAStableParentsFirstOrder) {
  test::RigModel rig;
  auto glb = export_bytes(*rig.root);
  std::vector<std::string> standard = bone_names(*rig.skeleton);
  struct Case {
    const char* name;
    std::function<std::vector<std::string>(std::vector<std::string>)> reorder;
    std::vector<std::string> expected;
  } cases[] = {
      {"parents first, head moved last: kept",
       [](std::vector<std::string> v) {
         // Every bone still follows its parent after this move, so the importer has no reason to
         // reorder and must keep head at the end.
         v.erase(std::find(v.begin(), v.end(), "head"));
         v.push_back("head");
         return v;
       },
       {"root", "hips", "chest", "shoulder.L", "shoulder.R", "upper_arm.L", "upper_arm.R", "forearm.L", "forearm.R", "hand.L",
        "hand.R", "thigh.L", "thigh.R", "shin.L", "shin.R", "foot.L", "foot.R", "head"}},
      {"reversed: each bone after its ancestors, in list order",
       [](std::vector<std::string> v) {
         // Here children come before their parents. The list starts with foot.R, which first needs
         // root, hips, thigh.R and shin.R; foot.L then adds only thigh.L and shin.L, since root
         // and hips are already placed. The hands bring in the chest and arms the same way.
         std::reverse(v.begin(), v.end());
         return v;
       },
       {"root", "hips", "thigh.R", "shin.R", "foot.R", "thigh.L", "shin.L", "foot.L", "chest", "shoulder.R", "upper_arm.R",
        "forearm.R", "hand.R", "shoulder.L", "upper_arm.L", "forearm.L", "hand.L", "head"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> order = c.reorder(standard);
    auto edited = edit_json(glb, [&](Json& j) {
      // Skin 0 is the skeleton's own skin: rewrite its joint list in the new order.
      Json joints = Json::array();
      // A joint list holds node indices, so each name is looked up among the nodes. The outer loop
      // runs over the wanted order, which makes that the order of the list; this relies on bone
      // names being unique among the nodes.
      for (const auto& name : order)
        for (size_t n = 0; n < j["nodes"].size(); ++n)
          if (j["nodes"][n]["name"] == name) joints.push_back(n);
      j["skins"][0]["joints"] = joints;
    });
    GltfImportResult r = import_gltf(edited);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.status.error;
    auto* sk = r.root->find_first<Skeleton>();
    ASSERT_NE(sk, nullptr);
    EXPECT_EQ(bone_names(*sk), c.expected) << c.name;
    EXPECT_TRUE(sk->parents_first()) << c.name;
    // Binds still name the right bones with their own poses.
    auto* body = dynamic_cast<MeshInstance3D*>(r.root->get_node("Armature/Skeleton/body"));
    ASSERT_TRUE(body && body->skin);
    // A bind holds both a bone index and a name. If the bones were reordered without remapping the
    // indices, the two would disagree here.
    for (const auto& b : body->skin->binds) EXPECT_EQ(sk->bone_name(b.bone), b.name);
  }
}

// At rest every skinning matrix of an imported mesh is the identity: binds, rests and the mesh's
// place agree.
TEST(GltfImport, SkinningPaletteIsIdentityAtRest) {
  test::RigModel rig;
  // Moves the rig off the origin, so the identity has to hold for a displaced armature too.
  dynamic_cast<Node3D*>(rig.root->find_child("Armature"))->set_position(glm::vec3(1.0f, 0.0f, -2.0f));
  GltfImportResult r = import_gltf(export_bytes(*rig.root));
  ASSERT_TRUE(r.ok()) << r.status.error;
  for (auto* mi : r.root->find_all<MeshInstance3D>()) {
    auto palette = mi->skinning_palette();
    ASSERT_TRUE(palette) << mi->name();
    ASSERT_EQ(palette->size(), size_t(mi->skin->bind_count())) << mi->name();
    // glm matrices are indexed column first, so the diagonal is where c equals k.
    for (const auto& m : *palette)
      for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(m[c][k], c == k ? 1.0f : 0.0f, 1e-5f) << mi->name();
  }
}

// A skinned mesh node holding its own joints keeps its place; its skeleton sits below it.
TEST(GltfImport, SkinnedMeshAboveItsJointsStaysInPlace) {
  // Moves the root joint from under Armature to under the body mesh, giving a skinned mesh that is
  // the parent of its own joints. Skins refer to joints by node index, so their lists stay valid.
  test::RigModel rig;
  auto edited = edit_json(export_bytes(*rig.root), [](Json& j) {
    size_t armature = 0, body = 0, root = 0;
    for (size_t n = 0; n < j["nodes"].size(); ++n) {
      if (j["nodes"][n]["name"] == "Armature") armature = n;
      if (j["nodes"][n]["name"] == "body") body = n;
      if (j["nodes"][n]["name"] == "root") root = n;
    }
    // A glTF node may have only one parent, so root has to leave Armature's children before body
    // takes it.
    Json kids = Json::array();
    for (const auto& c : j["nodes"][armature]["children"])
      if (c != root) kids.push_back(c);
    j["nodes"][armature]["children"] = kids;
    j["nodes"][body]["children"] = Json::array({root});
  });
  GltfImportResult r = import_gltf(edited);
  ASSERT_TRUE(r.ok()) << r.status.error;
  auto* body = dynamic_cast<MeshInstance3D*>(r.root->get_node("Armature/body"));
  auto* sk = dynamic_cast<Skeleton*>(r.root->get_node("Armature/body/Skeleton"));
  ASSERT_TRUE(body && sk);
  EXPECT_EQ(body->skeleton(), sk);
  EXPECT_EQ(sk->bone_count(), rig.skeleton->bone_count());
  auto palette = body->skinning_palette();
  ASSERT_TRUE(palette);
  for (const auto& m : *palette)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(m[c][k], c == k ? 1.0f : 0.0f, 1e-5f);
  // The edit never names the cap mesh, yet it must still be found under the relocated skeleton.
  EXPECT_NE(dynamic_cast<MeshInstance3D*>(sk->find_child("cap")), nullptr);
}

// Both rigs use the same bone names, so only the joint hierarchy can tell them apart. An importer
// that matched bones by name alone would merge them or tie a mesh to the wrong rig.
TEST(GltfImport, SeparateJointHierarchiesGiveSeparateSkeletons) {
  auto root = std::make_unique<Node3D>("Pair");
  Json rig = *json::parse(R"({"bones": [
      {"name": "base", "parent": "", "rest": [0, 0, 0, 0, 0, 0, 1]},
      {"name": "tip", "parent": "base", "rest": [0, 1, 0, 0, 0, 0, 1]}]})");
  for (const char* who : {"left", "right"}) {
    auto* holder = root->make_child<Node3D>(std::string(who));
    auto* sk = holder->make_child<Skeleton>();
    ASSERT_TRUE(build_rig(*sk, rig).ok);
    auto* mi = sk->make_child<MeshInstance3D>(std::string(who) + "_mesh");
    mi->set_mesh(primitives::box(glm::vec3(0.2f)));
    test::skin_mesh(*mi, *sk, {"base", "tip"});
  }
  GltfImportResult r = import_gltf(export_bytes(*root));
  ASSERT_TRUE(r.ok()) << r.status.error;
  auto skeletons = r.root->find_all<Skeleton>();
  ASSERT_EQ(skeletons.size(), 2u);
  for (const char* who : {"left", "right"}) {
    auto* sk = dynamic_cast<Skeleton*>(r.root->get_node(std::string(who) + "/Skeleton"));
    ASSERT_NE(sk, nullptr) << who;
    EXPECT_EQ(bone_names(*sk), (std::vector<std::string>{"base", "tip"}));
    auto* mi = dynamic_cast<MeshInstance3D*>(sk->find_child(std::string(who) + "_mesh"));
    ASSERT_NE(mi, nullptr) << who;
    // Comparing pointers matters here, as the bone names alone would match either skeleton.
    EXPECT_EQ(mi->skeleton(), sk);
  }
}

TEST(GltfImport, PlainNodesKeepNamesTransformsAndShapesWithoutSkeleton) {
  auto root = std::make_unique<Node3D>("Props");
  auto* group = root->make_child<Node3D>("stand");
  // Rotation, translation and scale all differ from their defaults, so losing any one of them
  // would show in the comparison after import.
  group->set_transform(Xform::from(glm::angleAxis(0.5f, glm::vec3(0, 1, 0)), glm::vec3(1, 2, 3), glm::vec3(2.0f)));
  MeshPtr crate = primitives::box(glm::vec3(0.5f));
  for (int k = 0; k < 3; ++k) {
    // All three siblings ask for the same name; after import they must be told apart as crate,
    // crate2 and crate3, in child order.
    auto* mi = group->make_child<MeshInstance3D>("crate");
    mi->set_mesh(crate);
    mi->set_position(glm::vec3(float(k), 0.0f, 0.0f));
  }
  GltfImportResult r = import_gltf(export_bytes(*root));
  ASSERT_TRUE(r.ok()) << r.status.error;
  EXPECT_EQ(r.root->find_first<Skeleton>(), nullptr);
  EXPECT_EQ(r.root->find_first<ClipPlayer>(), nullptr);
  auto* stand = dynamic_cast<Node3D*>(r.root->find_child("stand"));
  ASSERT_NE(stand, nullptr);
  EXPECT_TRUE(stand->transform().is_equal_approx(group->transform(), 1e-5f));
  ASSERT_EQ(stand->child_count(), 3u);
  EXPECT_EQ(stand->child(0)->name(), "crate");
  EXPECT_EQ(stand->child(1)->name(), "crate2");
  EXPECT_EQ(stand->child(2)->name(), "crate3");
  // Three instances of one mesh in our tree are one mesh in the file, and one again after import.
  auto meshes = r.root->find_all<MeshInstance3D>();
  EXPECT_EQ(r.meshes.size(), 1u);
  EXPECT_TRUE(meshes[0]->mesh() == meshes[2]->mesh());
  EXPECT_NEAR(dynamic_cast<Node3D*>(stand->child(2))->position().x, 2.0f, 1e-6f);
}

// The text form with its buffer in a data URI, a nameless node and a nameless mesh.
TEST(GltfImport, TextDocumentWithEmbeddedBuffer) {
  // The 36 bytes are three vertices of three 4-byte floats. The primitive has no indices, so its
  // vertices are used in the order stored.
  const std::string doc = R"({
    "asset": {"version": "2.0"},
    "scenes": [{"nodes": [0]}],
    "nodes": [{"mesh": 0, "translation": [0, 1, 0]}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
    "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],
    "bufferViews": [{"buffer": 0, "byteLength": 36}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                   "min": [0, 0, 0], "max": [1, 1, 0]}]})";
  GltfImportResult r = import_gltf(std::vector<uint8_t>(doc.begin(), doc.end()));
  ASSERT_TRUE(r.ok()) << r.status.error;
  // Nameless nodes and meshes are named after their index in the file, and the root falls back to
  // a fixed name.
  auto* mi = dynamic_cast<MeshInstance3D*>(r.root->find_child("node_0"));
  ASSERT_NE(mi, nullptr);
  EXPECT_EQ(mi->mesh()->name, "mesh_0");
  ASSERT_EQ(mi->mesh()->surfaces.size(), 1u);
  EXPECT_EQ(mi->mesh()->surfaces[0].positions[1], glm::vec3(1, 0, 0));
  EXPECT_EQ(mi->position(), glm::vec3(0, 1, 0));
  EXPECT_EQ(r.root->name(), "Model");
}

TEST(GltfImport, ClipsAreSampledAtTheGivenRate) {
  test::RigModel rig;
  auto glb = export_bytes(*rig.root);
  for (double fps : {10.0, 30.0, 24.0}) {
    GltfImportOptions o;
    o.bake_fps = fps;
    GltfImportResult r = import_gltf(glb, o);
    ASSERT_TRUE(r.ok()) << r.status.error;
    auto clip = r.root->find_first<ClipPlayer>()->get_animation("wave");
    ASSERT_TRUE(clip);
    EXPECT_NEAR(clip->step, 1.0 / fps, 1e-12);
    const Track& t = clip->track(size_t(clip->find_bone_track("hips", TrackType::position)));
    // The clip lasts one second, so there is one key per step plus the one at time 0: 24 fps gives
    // 25 keys, the last at 24/24 = 1 s. Subtracting 1e-9 keeps ceil from rounding a whole number
    // up because of a tiny floating-point excess.
    ASSERT_EQ(t.key_count(), size_t(std::ceil(fps - 1e-9)) + 1) << fps;
    EXPECT_NEAR(t.key_time(1), 1.0 / fps, 1e-9);
    EXPECT_NEAR(t.key_time(t.key_count() - 1), 1.0, 1e-9);
  }
}

}  // namespace
}  // namespace zel
