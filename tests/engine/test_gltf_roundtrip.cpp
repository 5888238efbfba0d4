// glTF export then import of the standard-rig model, validation of our files by the Khronos
// validator, and the model cache's sharing.
#include <gtest/gtest.h>

#include <functional>

#include "core/console.hpp"
#include "core/files.hpp"
#include "engine/gltf/gltf_import.hpp"
#include "engine/gltf/model_cache.hpp"
#include "gltf_test_model.hpp"
#include "support/gltf_validator.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

// Compares element by element and names the one that differs. glm matrices are indexed by column
// first, so c is the column and r the row.
void expect_near(const glm::mat4& a, const glm::mat4& b, float eps, const std::string& what) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], eps) << what << " [" << c << "][" << r << "]";
}

// The absolute value makes q and -q equal, as they are the same rotation. For unit quaternions the
// gap is 0 when the rotations match, and about 0.29 when they are 90 degrees apart, since the dot
// product is then cos 45.
float quat_gap(const glm::quat& a, const glm::quat& b) { return 1.0f - std::abs(glm::dot(a, b)); }

// Works through memory, with no file involved. A failed export is recorded by EXPECT and the
// import still runs, so callers check the returned result themselves before using its root.
GltfImportResult round_trip(const Node& model, double fps = 40.0) {
  std::vector<uint8_t> bytes;
  Status s = export_glb(model, &bytes);
  EXPECT_TRUE(s.ok) << s.error;
  GltfImportOptions o;
  o.bake_fps = fps;
  return import_gltf(bytes, o);
}

// The source rig stays alive as the reference for the whole test. The checks go from skeleton to
// meshes to clip because the later ones rely on the earlier: binds are looked up in the imported
// skeleton, and playing the clip moves it. ASSERT guards whatever is dereferenced or indexed
// afterwards, EXPECT the plain values.
TEST(GltfRoundTrip, StandardRigKeepsBonesBindsWeightsMaterialsShapesAndClip) {
  test::RigModel src;
  GltfImportResult res = round_trip(*src.root);
  ASSERT_TRUE(res.ok()) << res.status.error;
  Node3D& root = *res.root;

  // One skeleton at the same path, the same bones in the same order with the same parents.
  ASSERT_EQ(root.find_all<Skeleton>().size(), 1u);
  auto* sk = dynamic_cast<Skeleton*>(root.get_node("Armature/Skeleton"));
  ASSERT_NE(sk, nullptr);
  // Must hold before the loop, which uses one bone index on both skeletons.
  ASSERT_EQ(sk->bone_count(), src.skeleton->bone_count());
  for (int b = 0; b < sk->bone_count(); ++b) {
    EXPECT_EQ(sk->bone_name(b), src.skeleton->bone_name(b));
    EXPECT_EQ(sk->bone_parent(b), src.skeleton->bone_parent(b)) << sk->bone_name(b);
    EXPECT_TRUE(sk->bone_rest(b).is_equal_approx(src.skeleton->bone_rest(b), 1e-5f)) << sk->bone_name(b);
  }
  EXPECT_TRUE(sk->parents_first());

  // Both meshes under the skeleton, each with its own binds, weights, material and shapes.
  for (const MeshInstance3D* want : {src.body, src.cap}) {
    auto* got = dynamic_cast<MeshInstance3D*>(root.get_node("Armature/Skeleton/" + want->name()));
    ASSERT_NE(got, nullptr) << want->name();
    // Compares pointers: the mesh has to be attached to the skeleton found in this imported tree.
    EXPECT_EQ(got->skeleton(), sk);
    ASSERT_TRUE(got->skin);
    ASSERT_EQ(got->skin->bind_count(), want->skin->bind_count());
    for (int i = 0; i < got->skin->bind_count(); ++i) {
      EXPECT_EQ(got->skin->binds[size_t(i)].name, want->skin->binds[size_t(i)].name);
      // The stored bone number is checked against a lookup by name in the imported skeleton, so a
      // bind with the right name but the wrong number is caught.
      EXPECT_EQ(got->skin->binds[size_t(i)].bone, sk->find_bone(want->skin->binds[size_t(i)].name));
      expect_near(got->skin->binds[size_t(i)].pose, want->skin->binds[size_t(i)].pose, 1e-5f, want->name() + " bind");
    }
    const Mesh& gm = *got->mesh();
    const Mesh& wm = *want->mesh();
    EXPECT_EQ(gm.name, wm.name);
    ASSERT_EQ(gm.surfaces.size(), wm.surfaces.size());
    for (size_t s = 0; s < gm.surfaces.size(); ++s) {
      const Surface& g = gm.surfaces[s];
      const Surface& w = wm.surfaces[s];
      // Equal counts let the loops below use one vertex index for both surfaces.
      ASSERT_EQ(g.vertex_count(), w.vertex_count());
      EXPECT_EQ(g.indices, w.indices);
      ASSERT_TRUE(g.skinned());
      for (size_t v = 0; v < g.vertex_count(); ++v) {
        EXPECT_LT(glm::length(g.positions[v] - w.positions[v]), 1e-6f);
        for (int k = 0; k < BONES_PER_VERTEX; ++k) {
          EXPECT_NEAR(g.bone_weights[v][k], w.bone_weights[v][k], 1e-6f);
          // A slot with zero weight does not move the vertex, so the bone it names may differ
          // after the round trip. Only slots that have influence must keep their bone.
          if (w.bone_weights[v][k] > 0.0f) {
            EXPECT_EQ(g.bone_indices[v][size_t(k)], w.bone_indices[v][size_t(k)]);
          }
        }
      }
      ASSERT_TRUE(g.material);
      EXPECT_EQ(g.material->name, w.material->name);
      EXPECT_LT(glm::length(g.material->albedo - w.material->albedo), 1e-6f);
      EXPECT_NEAR(g.material->roughness, w.material->roughness, 1e-6f);
      EXPECT_NEAR(g.material->metallic, w.material->metallic, 1e-6f);
      EXPECT_EQ(g.material->double_sided, w.material->double_sided);
      ASSERT_EQ(g.blend_shapes.size(), w.blend_shapes.size());
      for (size_t k = 0; k < g.blend_shapes.size(); ++k) {
        EXPECT_EQ(g.blend_shapes[k].name, w.blend_shapes[k].name);
        for (size_t v = 0; v < g.vertex_count(); ++v)
          EXPECT_LT(glm::length(g.blend_shapes[k].position_deltas[v] - w.blend_shapes[k].position_deltas[v]), 1e-6f);
      }
    }
  }
  // The entries are mesh names, not node names: the node "body" carries "body_mesh". Comparing
  // arrays also fixes their order.
  EXPECT_EQ(root.get_meta("importer_meshes"), Json::array({"body_mesh", "cap_mesh"}));

  // The clip: same tracks on the same paths, same values at sampled times.
  auto* player = root.find_first<ClipPlayer>();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->name(), ClipPlayer::DEFAULT_NAME);
  // Ties the player to the imported root, the node from which the paths looked up in this test
  // also start.
  EXPECT_EQ(player->root(), &root);
  auto clip = player->get_animation("wave");
  ASSERT_TRUE(clip);
  EXPECT_NEAR(clip->length, 1.0, 1e-6);
  for (const Track& want : src.wave->tracks()) {
    int ti = clip->find_track(want.path(), want.type());
    // A negative index means no track with that path and type. Going on would turn it into a huge
    // size_t below.
    ASSERT_GE(ti, 0) << want.path();
    // Includes both ends of the clip and uneven times between. At 40 steps a second, 0.25 is step
    // 10 while 0.33 falls between steps 13 and 14, so values between steps are compared as well.
    for (double t : {0.0, 0.1, 0.25, 0.33, 0.5, 0.61, 0.875, 1.0}) {
      switch (want.type()) {
        case TrackType::rotation:
          // Goes through quat_gap because a rotation may come back with its sign flipped, which a
          // comparison by component would report as a difference.
          EXPECT_LT(quat_gap(clip->rotation_at(size_t(ti), t), src.wave->rotation_at(size_t(ti), t)), 1e-5f)
              << want.path() << " at " << t;
          break;
        case TrackType::blend_shape:
          EXPECT_NEAR(clip->float_at(size_t(ti), t), src.wave->float_at(size_t(ti), t), 1e-5f) << want.path() << " at " << t;
          break;
        default:
          EXPECT_LT(glm::length(clip->vec3_at(size_t(ti), t) - src.wave->vec3_at(size_t(ti), t)), 1e-5f)
              << want.path() << " at " << t;
      }
    }
  }

  // Playing it moves the imported skeleton and blend shape as the source does.
  player->set_update_mode(UpdateMode::manual);
  // Both players are set to manual, so the seek below decides the pose rather than passing time.
  src.player->set_update_mode(UpdateMode::manual);
  // The same calls on both sides put source and copy at 0.6 s, where the poses can be compared
  // directly.
  for (ClipPlayer* p : {player, src.player}) {
    p->play("wave");
    p->seek(0.6, true);
  }
  int arm = sk->find_bone("forearm.L");
  // A global pose builds on the bones above it, so this covers the whole chain down to the
  // forearm, with a wider tolerance than the single tracks get.
  EXPECT_LT(glm::length(sk->bone_global_pose(arm).origin - src.skeleton->bone_global_pose(arm).origin), 1e-4f);
  auto* body = dynamic_cast<MeshInstance3D*>(root.get_node("Armature/Skeleton/body"));
  EXPECT_NEAR(body->blend_shape_value(0), src.body->blend_shape_value(0), 1e-5f);
}

TEST(GltfRoundTrip, ImportWithoutAnimationsMakesNoClipPlayer) {
  test::RigModel src;
  // The player is taken out before the export, so the file has no clip to offer. The import must
  // then add no player at all, while the skeleton still comes through.
  src.root->remove_child(src.player);
  GltfImportResult res = round_trip(*src.root);
  ASSERT_TRUE(res.ok()) << res.status.error;
  EXPECT_EQ(res.root->find_first<ClipPlayer>(), nullptr);
  EXPECT_EQ(res.root->find_all<Skeleton>().size(), 1u);
}

TEST(GltfRoundTrip, MaterialSettingsSurvive) {
  // A case changes a few settings and leaves the others at their defaults. The loop below compares
  // the full list for every case, so it also catches a setting that disturbs another.
  struct Case {
    const char* name;
    std::function<void(Material&)> set;
  } cases[] = {
      {"grafite", [](Material& m) { m.albedo = glm::vec4(0.1f, 0.1f, 0.12f, 1.0f); m.roughness = 0.3f; m.metallic = 0.9f; }},
      {"neon", [](Material& m) { m.emission = glm::vec3(3.0f, 1.5f, 0.0f); m.emission_energy = 2.0f; }},
      {"brilho", [](Material& m) { m.emission = glm::vec3(0.5f, 0.25f, 0.0f); }},
      {"vidro", [](Material& m) { m.albedo.a = 0.4f; m.alpha_mode = AlphaMode::Blend; m.double_sided = true; }},
      {"grade", [](Material& m) { m.alpha_mode = AlphaMode::Mask; m.alpha_cutoff = 0.3f; }},
  };
  Node3D root("Materials");
  for (const auto& c : cases) {
    auto mat = std::make_shared<Material>();
    mat->name = c.name;
    c.set(*mat);
    auto mesh = primitives::box(glm::vec3(1.0f));
    for (auto& s : mesh->surfaces) s.material = mat;
    // The case name serves as node name and material name, and the node name is how the result is
    // found again after the import.
    root.make_child<MeshInstance3D>(c.name)->set_mesh(mesh);
  }
  // Vertex colours ask for a material that multiplies them in.
  auto* tri = root.make_child<MeshInstance3D>("tri");
  // No material is set here, so the vertex_color_use checked at the end has to come from the
  // colours in the mesh.
  tri->set_mesh(primitives::triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}));
  GltfImportResult res = round_trip(root);
  ASSERT_TRUE(res.ok()) << res.status.error;
  for (const auto& c : cases) {
    auto* src = dynamic_cast<MeshInstance3D*>(root.find_child(c.name));
    auto* got = dynamic_cast<MeshInstance3D*>(res.root->find_child(c.name));
    ASSERT_NE(got, nullptr) << c.name;
    const Material& w = *src->active_material(0);
    const Material& g = *got->active_material(0);
    EXPECT_EQ(g.name, w.name);
    EXPECT_LT(glm::length(g.albedo - w.albedo), 1e-6f) << c.name;
    EXPECT_NEAR(g.roughness, w.roughness, 1e-6f) << c.name;
    EXPECT_NEAR(g.metallic, w.metallic, 1e-6f) << c.name;
    // Compares the product because colour and energy may be divided differently on return. For
    // "neon" it is (3, 1.5, 0) times 2, or (6, 3, 0), however the two fields share it.
    EXPECT_LT(glm::length(g.emission * g.emission_energy - w.emission * w.emission_energy), 1e-5f) << c.name;
    EXPECT_EQ(g.alpha_mode, w.alpha_mode) << c.name;
    EXPECT_NEAR(g.alpha_cutoff, w.alpha_cutoff, 1e-6f) << c.name;
    EXPECT_EQ(g.double_sided, w.double_sided) << c.name;
  }
  auto* got_tri = dynamic_cast<MeshInstance3D*>(res.root->find_child("tri"));
  ASSERT_TRUE(got_tri && got_tri->active_material(0));
  EXPECT_TRUE(got_tri->active_material(0)->vertex_color_use);
  EXPECT_EQ(got_tri->mesh()->surfaces[0].colors, tri->mesh()->surfaces[0].colors);
}

// ---- the Khronos validator ------------------------------------------------------------------

std::unique_ptr<Node3D> props_model() {
  auto root = std::make_unique<Node3D>("Props");
  auto glow = Material::standard(glm::vec4(0.2f, 0.3f, 0.9f, 0.5f));
  glow->name = "neon";
  glow->emission = glm::vec3(2.0f, 1.0f, 0.5f);
  // The strongest channel becomes 2.0 * 1.5 = 3, above the limit of 1 that core glTF sets for an
  // emissive factor, so the validator sees a file that has to express more than that.
  glow->emission_energy = 1.5f;
  glow->alpha_mode = AlphaMode::Blend;
  auto stone = Material::standard(glm::vec4(0.5f, 0.5f, 0.45f, 1.0f), 0.9f);
  stone->name = "pedra";
  int k = 0;
  for (MeshPtr m : {primitives::box(glm::vec3(1.0f)), primitives::sphere(0.5f, 16, 8), primitives::torus(0.2f, 0.4f, 12, 8),
                    primitives::triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}})}) {
    auto* mi = root->make_child<MeshInstance3D>("prop");
    // Alternates the materials by k: box and torus get stone, sphere and triangles get glow. k
    // must not change before set_position below, whose k++ also spaces the props one unit apart.
    for (auto& s : m->surfaces) s.material = (k % 2) ? glow : stone;
    mi->set_mesh(m);
    mi->set_position(glm::vec3(float(k++), 0.0f, 0.0f));
  }
  return root;
}

TEST(GltfValidator, ExportedFilesHaveNoErrors) {
  test::TempDir dir;
  test::RigModel rig;
  struct Case {
    const char* file;
    const Node* model;
  } cases[] = {{"rig.glb", rig.root.get()}, {"props.glb", nullptr}};
  auto props = props_model();
  cases[1].model = props.get();
  for (const auto& c : cases) {
    auto path = dir / c.file;
    Status s = export_glb(*c.model, path);
    ASSERT_TRUE(s.ok) << s.error;
    std::string report;
    int errors = test::gltf_validator_errors(path, &report);
    // A negative count means the validator did not run, which is kept apart from a count of errors
    // found. It fails the test rather than letting an unchecked file pass.
    ASSERT_GE(errors, 0) << "node or gltf-validator missing: run scripts/setup_node_tools.sh";
    EXPECT_EQ(errors, 0) << c.file << "\n" << report;
  }
}

// Shapes that move no vertex, a few vertices or most of them are written three ways (no data,
// sparse, plain); each reads back delta for delta and the file passes the validator.
TEST(GltfRoundTrip, ShapesMovingFewVerticesAreWrittenSparse) {
  test::TempDir dir;
  test::RigModel rig;
  // The cast gives write access to the mesh the rig itself holds, so the shapes added here are
  // part of what export_glb writes.
  auto mesh = std::const_pointer_cast<Mesh>(rig.body->mesh());
  for (auto& s : mesh->surfaces) {
    const size_t n = s.positions.size();
    BlendShape none{"none", std::vector<glm::vec3>(n, glm::vec3(0.0f)), {}};
    BlendShape few{"few", std::vector<glm::vec3>(n, glm::vec3(0.0f)), {}};
    // Moves the second and the last vertex, so the stored indices include the top of the range.
    // The two are different vertices only when n is above 2.
    few.position_deltas[1] = {0.0f, -0.03f, 0.01f};
    few.position_deltas[n - 1] = {0.02f, 0.0f, 0.0f};
    s.blend_shapes.push_back(none);
    s.blend_shapes.push_back(few);
  }
  std::vector<uint8_t> with_sparse;
  ASSERT_TRUE(export_glb(*rig.root, &with_sparse).ok);
  GltfImportResult res = import_gltf(with_sparse);
  ASSERT_TRUE(res.ok()) << res.status.error;
  auto* got = dynamic_cast<MeshInstance3D*>(res.root->get_node("Armature/Skeleton/body"));
  ASSERT_TRUE(got);
  ASSERT_EQ(got->mesh()->surfaces.size(), mesh->surfaces.size());
  for (size_t i = 0; i < mesh->surfaces.size(); ++i) {
    const Surface& g = got->mesh()->surfaces[i];
    const Surface& w = mesh->surfaces[i];
    // The rig's own shape plus the two added above. The count is asserted because the loop indexes
    // all three.
    ASSERT_EQ(g.blend_shapes.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(g.blend_shapes[k].name, w.blend_shapes[k].name);
      ASSERT_EQ(g.blend_shapes[k].position_deltas.size(), w.vertex_count());
      // Exact equality, with no tolerance: the deltas must come back unchanged, including the
      // zeros of vertices that a sparse accessor leaves out.
      for (size_t v = 0; v < w.vertex_count(); ++v)
        EXPECT_EQ(g.blend_shapes[k].position_deltas[v], w.blend_shapes[k].position_deltas[v]) << w.blend_shapes[k].name << " " << v;
    }
  }
  // The shape that moves two vertices is stored as those two.
  const std::string text(with_sparse.begin(), with_sparse.end());
  // The JSON chunk is plain text inside the file, so a search of the raw bytes can find the key.
  // It shows that some accessor is sparse, not which one.
  EXPECT_NE(text.find("\"sparse\""), std::string::npos);
  auto path = dir / "sparse.glb";
  ASSERT_TRUE(files::write_atomic(path, std::string(with_sparse.begin(), with_sparse.end())).ok);
  std::string report;
  int errors = test::gltf_validator_errors(path, &report);
  ASSERT_GE(errors, 0) << "node or gltf-validator missing: run scripts/setup_node_tools.sh";
  EXPECT_EQ(errors, 0) << report;
}

// ---- the model cache ------------------------------------------------------------------------

TEST(ModelCache, InstancesShareMeshesSkinsMaterialsAndClips) {
  test::TempDir dir;
  test::RigModel rig;
  auto path = dir / "rig.glb";
  ASSERT_TRUE(export_glb(*rig.root, path).ok);

  ModelCache cache;
  auto a = cache.instantiate(path);
  auto b = cache.instantiate(path);
  ASSERT_TRUE(a && b);
  // Two instances from one path leave a single entry.
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(a->name(), "rig");
  auto* body_a = dynamic_cast<MeshInstance3D*>(a->get_node("Armature/Skeleton/body"));
  auto* body_b = dynamic_cast<MeshInstance3D*>(b->get_node("Armature/Skeleton/body"));
  ASSERT_TRUE(body_a && body_b);
  // These compare pointers, so both instances must use the very same objects, not equal copies.
  EXPECT_EQ(body_a->mesh(), body_b->mesh());
  EXPECT_EQ(body_a->skin, body_b->skin);
  EXPECT_EQ(body_a->active_material(0), body_b->active_material(0));
  EXPECT_NE(body_a->skeleton(), body_b->skeleton());  // each instance poses its own skeleton
  auto* pa = a->find_first<ClipPlayer>();
  auto* pb = b->find_first<ClipPlayer>();
  EXPECT_EQ(pa->get_animation("wave"), pb->get_animation("wave"));
  // The clip is shared but the library holding it is not. That is what lets the removal below
  // affect one instance alone.
  EXPECT_NE(pa->default_library(), pb->default_library());

  // Per-instance state stays per instance.
  body_a->set_blend_shape_value(0, 0.8f);
  // The mesh is shared while the shape's value belongs to the node, so setting 0.8 on one body
  // leaves the other at 0.
  EXPECT_EQ(body_b->blend_shape_value(0), 0.0f);
  pa->default_library()->remove("wave");
  EXPECT_TRUE(pb->has_animation("wave"));

  MeshPtr shared = body_a->mesh();
  auto res = cache.get(path);
  // body_a, pa and the other raw pointers lead into these two trees and must not be used after
  // this. shared and res were taken first, so they outlive the instances.
  a.reset();
  b.reset();
  EXPECT_EQ(shared.use_count(), 2);  // ours and the resource's
  // Built after the first two are gone, this instance must still get the same mesh. It must also
  // have "wave", although that clip was removed from the first instance's library.
  auto c = cache.instantiate(path);
  ASSERT_TRUE(c);
  EXPECT_EQ(dynamic_cast<MeshInstance3D*>(c->get_node("Armature/Skeleton/body"))->mesh(), shared);
  EXPECT_TRUE(c->find_first<ClipPlayer>()->has_animation("wave"));
  EXPECT_EQ(cache.size(), 1u);
}

TEST(ModelCache, MissingFileIsNotRemembered) {
  test::TempDir dir;
  ModelCache cache;
  // Has to exist before the failing call, so that the message is captured for the check below.
  console::Capture cap;
  EXPECT_EQ(cache.instantiate(dir / "absent.glb"), nullptr);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_TRUE(cap.contains("ModelResource:"));
  test::RigModel rig;
  ASSERT_TRUE(export_glb(*rig.root, dir / "absent.glb").ok);
  // The same path loads once the file is there. Had the first failure been stored, this call would
  // still give null.
  EXPECT_NE(cache.instantiate(dir / "absent.glb"), nullptr);
}

}  // namespace
}  // namespace zel
