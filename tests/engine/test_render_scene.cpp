// Collecting frames from the scene tree: mesh instances, skinning palettes, blend shapes,
// lights, cameras, environments and sub-viewports.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/render/scene_pass.hpp"
#include "capsule_figure.hpp"
#include "engine/scene/tree.hpp"

namespace zel {
namespace {

// Builds small scene trees and checks what collect_frame, skinning_palette and SceneRenderer make
// of them. The collecting tests read a FrameDescription directly. The renderer tests run on a null
// backend, so they judge by stats, target ids and texture sizes instead of pixels. Nodes are owned
// by their parents and the tests keep raw pointers to them, which stay usable until the node is
// removed and its owner dropped. A renderer must be destroyed before its backend, because its
// destructor hands targets back.
MeshInstance3D* add_box(Node& parent, const std::string& name, const glm::vec3& at) {
  auto* mi = parent.make_child<MeshInstance3D>(name);
  mi->set_mesh(primitives::box({1, 1, 1}));
  mi->set_position(at);
  return mi;
}

// Each thing that must be picked has a rival that must not be: a box under a hidden parent, a box
// in a sub-viewport, and a camera that is not current.
TEST(CollectFrame, TakesWhatTheTreeShows) {
  SceneTree tree;
  Node& root = *tree.root();
  auto* group = root.make_child<Node3D>("Group");
  // The offset of 10 tells global from local transforms: A sits at 10 + 1 = 11, and the camera and
  // light at 10.
  group->set_position({10, 0, 0});
  MeshInstance3D* a = add_box(*group, "A", {1, 0, 0});
  a->cast_shadow = false;
  auto red = Material::standard({1, 0, 0, 1});
  a->set_surface_override_material(0, red);
  auto* hidden = root.make_child<Node3D>("Hidden");
  // The flag is cleared on the parent while B keeps its own default, so B drops out by
  // inheritance.
  hidden->visible = false;
  add_box(*hidden, "B", {0, 0, 0});
  auto* vp = root.make_child<SubViewport>();
  add_box(*vp, "Inside", {0, 0, 0});
  // First comes earlier in the tree but is not marked current; the two fov values show which
  // camera was taken.
  auto* first = root.make_child<Camera3D>("First");
  first->camera.fov = 40.0f;
  auto* current = group->make_child<Camera3D>("Current");
  current->camera.fov = 70.0f;
  current->current = true;
  auto* env = root.make_child<WorldEnvironment>();
  env->environment.fog = true;
  auto* light = group->make_child<Light3D>(LightKind::Spot, "Spot");
  light->light.spot_angle = 28.0f;

  FrameDescription f = collect_frame(root);
  // A is the single item left. The size is asserted, not just expected, because the lines below
  // index items[0].
  ASSERT_EQ(f.items.size(), 1u);
  EXPECT_EQ(f.items[0].mesh, a->mesh());
  EXPECT_NEAR(f.items[0].transform[3].x, 11.0f, 1e-6);
  EXPECT_FALSE(f.items[0].cast_shadow);
  ASSERT_EQ(f.items[0].surface_overrides.size(), 1u);
  EXPECT_EQ(f.items[0].surface_overrides[0], red);
  EXPECT_EQ(a->active_material(0), red);
  EXPECT_EQ(f.camera.fov, 70.0f);
  EXPECT_NEAR(f.camera.position().x, 10.0f, 1e-6);
  EXPECT_TRUE(f.environment.fog);
  ASSERT_EQ(f.lights.size(), 1u);
  EXPECT_EQ(f.lights[0].kind, LightKind::Spot);
  EXPECT_NEAR(f.lights[0].position().x, 10.0f, 1e-6);

  // Starting from the viewport itself does take its box, so its content is left out above because
  // of where the collecting began.
  FrameDescription inner = collect_frame(*vp);
  EXPECT_EQ(inner.items.size(), 1u);
}

TEST(MeshInstance, PaletteFollowsThePoseInTheMeshSpace) {
  SceneTree tree;
  auto rig = test::capsule_rig();
  test::CapsuleFigure fig = test::add_capsule_figure(*tree.root(), "Figure", *rig);
  fig.root->set_position({3, 0, 0});
  fig.body->set_position({0, 0, 1});  // the mesh node sits off the skeleton's origin
  int arm = fig.skeleton->find_bone("upper_arm.L");
  // The index is cast to size_t below, where a negative value would reach far outside the palette.
  ASSERT_GE(arm, 0);
  // At rest every vertex stays where the mesh has it.
  auto rest = fig.body->skinning_palette();
  ASSERT_TRUE(rest);
  // The palette has one matrix per bind, so indexing it with a bone index relies on this rig
  // listing its binds in bone order.
  ASSERT_EQ(rest->size(), rig->skin.binds.size());
  glm::vec3 p(0.2f, 1.2f, 0.0f);
  glm::vec3 moved = glm::vec3((*rest)[size_t(arm)] * glm::vec4(p, 1));
  // The body node sits at z = 1, so the point (0.2, 1.2, 0) must come out as (0.2, 1.2, -1); the
  // node's own transform then adds the 1 back.
  EXPECT_NEAR(glm::length(moved - (p - glm::vec3(0, 0, 1))), 0.0f,
              1e-5);  // the skeleton's point, seen from the mesh node
  // A posed bone carries its vertices where the skeleton puts them; as in glTF, the skinned
  // mesh node's own offset does not move them.
  fig.skeleton->set_bone_pose_position(arm, fig.skeleton->bone_rest(arm).origin + glm::vec3(0, 0.5f, 0));
  auto posed = fig.body->skinning_palette();
  glm::vec3 mesh_point(0.2f, 1.2f, 0.0f);
  // x is 0.2 + 3 from the figure's root, y is 1.2 + 0.5 from the pose, and the palette's -1 in z
  // cancels the body node's +1.
  glm::vec3 world = glm::vec3(to_mat4(fig.body->global_transform()) * (*posed)[size_t(arm)] * glm::vec4(mesh_point, 1));
  EXPECT_NEAR(world.x, 3.2f, 1e-5);
  EXPECT_NEAR(world.y, 1.7f, 1e-5);
  EXPECT_NEAR(world.z, 0.0f, 1e-5);
}

TEST(MeshInstance, BindsResolveAgainAfterABoneIsRenamed) {
  SceneTree tree;
  auto* skel = tree.root()->make_child<Skeleton>();
  int b = skel->add_bone("arm");
  skel->set_bone_rest(b, Xform::translation({0, 1, 0}));
  skel->reset_poses_to_rest();
  // No skeleton path is set: the palette finds the skeleton that is the instance's parent.
  auto* mi = skel->make_child<MeshInstance3D>();
  mi->set_mesh(primitives::box({1, 1, 1}));
  auto skin = std::make_shared<Skin>();
  // With an identity bind and the mesh node at the skeleton's origin, the palette entry is simply
  // the bone's pose.
  skin->add_named_bind("hand", glm::mat4(1.0f));
  mi->skin = skin;
  auto none = mi->skinning_palette();
  ASSERT_TRUE(none);
  EXPECT_EQ((*none)[0], glm::mat4(1.0f));  // no bone of that name: the bind stays still
  // Neither the skin nor the instance is touched here, so the next palette must notice the rename
  // by itself.
  skel->set_bone_name(b, "hand");
  auto found = mi->skinning_palette();
  EXPECT_NEAR((*found)[0][3].y, 1.0f, 1e-6);
  // A path that leads to no skeleton gives a null palette, unlike an unmatched bind, which still
  // gets an identity matrix.
  mi->skeleton_path = "../Missing";
  EXPECT_FALSE(mi->skinning_palette());
}

TEST(MeshInstance, BindsAddedToTheSkinAreResolvedToo) {
  SceneTree tree;
  auto* skel = tree.root()->make_child<Skeleton>();
  int arm = skel->add_bone("arm");
  int hand = skel->add_bone("hand");
  skel->set_bone_parent(hand, arm);
  // The arm keeps its default rest, so the hand's height of 2 over its parent is also its height
  // in the skeleton.
  skel->set_bone_rest(hand, Xform::translation({0, 2, 0}));
  skel->reset_poses_to_rest();
  auto* mi = skel->make_child<MeshInstance3D>();
  mi->set_mesh(primitives::box({1, 1, 1}));
  auto skin = std::make_shared<Skin>();
  skin->add_named_bind("arm", glm::mat4(1.0f));
  mi->skin = skin;
  ASSERT_EQ(mi->skinning_palette()->size(), 1u);
  skin->add_named_bind("hand", glm::mat4(1.0f));  // the same skin, grown after it was bound
  auto grown = mi->skinning_palette();
  ASSERT_EQ(grown->size(), 2u);
  EXPECT_NEAR((*grown)[1][3].y, 2.0f, 1e-6);
}

TEST(MeshInstance, ClipPlayerDrivesBlendShapes) {
  SceneTree tree;
  auto* holder = tree.root()->make_child<Node3D>("Model");
  auto* mi = holder->make_child<MeshInstance3D>("Body");
  MeshPtr mesh = primitives::box({1, 1, 1});
  // One offset per vertex, hence the size taken from positions. The shape goes in before set_mesh,
  // and the instance then has one value for it.
  mesh->surfaces[0].blend_shapes.push_back(
      {"smile", std::vector<glm::vec3>(mesh->surfaces[0].positions.size(), glm::vec3(0, 1, 0)), {}});
  mi->set_mesh(mesh);
  ASSERT_EQ(mi->blend_shape_values().size(), 1u);
  auto* player = holder->make_child<ClipPlayer>();
  auto clip = std::make_shared<Clip>("Smile", 1.0);
  // The track names a node and a shape, split by the colon. Body is the player's sibling, so the
  // path is resolved from the holder and not from the player.
  size_t t = clip->add_track(TrackType::blend_shape, "Body:smile");
  clip->track(t).insert_key(0.0, 0.0f);
  clip->track(t).insert_key(1.0, 1.0f);
  auto lib = std::make_shared<ClipLibrary>();
  lib->add("Smile", clip);
  player->set_default_library(lib);
  player->play("Smile");
  // No frame is processed in this test, so the seek itself must write the value: a quarter of the
  // way from 0 to 1.
  player->seek(0.25, true);
  EXPECT_NEAR(mi->blend_shape_value(0), 0.25f, 1e-5);
  FrameDescription f = collect_frame(*tree.root());
  ASSERT_EQ(f.items.size(), 1u);
  ASSERT_EQ(f.items[0].blend_weights.size(), 1u);
  EXPECT_NEAR(f.items[0].blend_weights[0], 0.25f, 1e-5);
  EXPECT_EQ(mi->find_blend_shape("frown"), -1);
  mi->set_blend_shape_value(7, 1.0f);  // out of range: ignored
  // Reading past the end gives 0, so the ignored write left nothing behind.
  EXPECT_EQ(mi->blend_shape_value(7), 0.0f);
}

TEST(SceneRenderer, DrawsSubViewportsAtTheirScaleBeforeTheMainWorld) {
  auto backend = make_null_backend({});
  SceneTree tree;
  auto* vp = tree.root()->make_child<SubViewport>();
  vp->width = 400;
  vp->height = 300;
  // The scale applies to both sides: 400 x 300 becomes a 200 x 150 target.
  vp->scale = 0.5f;
  add_box(*vp, "Preview", {0, 0, -5});
  add_box(*tree.root(), "Main", {0, 0, -5});
  // Declared after the backend and the tree, so it is destroyed before them.
  SceneRenderer sr(*backend);
  bool extra_called = false;
  sr.draw(*tree.root(), [&](FrameDescription& f) {
    extra_called = true;
    EXPECT_EQ(f.items.size(), 1u);
  });
  EXPECT_TRUE(extra_called);
  // The preview's box and its composite count in the frame that shows them.
  EXPECT_EQ(backend->stats().draw_calls, 4u);
  EXPECT_EQ(backend->stats().instances, 2u);
  ASSERT_TRUE(vp->texture());
  EXPECT_EQ(vp->texture()->width(), 200);
  EXPECT_EQ(vp->texture()->height(), 150);
  int id = vp->target_id();
  sr.draw(*tree.root());
  EXPECT_EQ(vp->target_id(), id);  // same size: the target is kept
  sr.release(*vp);
  // A negative id means the viewport holds no target.
  EXPECT_LT(vp->target_id(), 0);
}


// Counts the targets a wrapped null backend holds.
class TargetCounting final : public RenderBackend {
 public:
  // Does the actual work; the overrides pass their calls on, so counting does not change what the
  // renderer sees.
  std::unique_ptr<RenderBackend> inner = make_null_backend({});
  // Targets created minus targets freed: a leak leaves it too high, a double free too low.
  int live = 0;
  std::string name() const override { return inner->name(); }
  RendererKind kind() const override { return inner->kind(); }
  bool draws_pixels() const override { return false; }
  void resize(int w, int h) override { inner->resize(w, h); }
  void set_settings(const RenderSettings& s) override { inner->set_settings(s); }
  const RenderSettings& settings() const override { return inner->settings(); }
  void render(const FrameDescription& f) override { inner->render(f); }
  RenderTargetInfo create_target(int w, int h) override {
    ++live;
    return inner->create_target(w, h);
  }
  void render_to_target(int t, const FrameDescription& f) override { inner->render_to_target(t, f); }
  void free_target(int t) override {
    --live;
    inner->free_target(t);
  }
  std::optional<Image> read_frame() override { return inner->read_frame(); }
  RenderStats stats() const override { return inner->stats(); }
};

TEST(SceneRenderer, FreesTheTargetsOfSubViewportsThatAreGone) {
  TargetCounting backend;
  SceneTree tree;
  auto* kept = tree.root()->make_child<SubViewport>("Kept");
  auto* gone = tree.root()->make_child<SubViewport>("Gone");
  add_box(*gone, "Preview", {0, 0, -5});
  {
    // The inner block ends the renderer's life while the backend and the tree still exist, so the
    // effects of its destructor can be checked.
    SceneRenderer sr(backend);
    sr.draw(*tree.root());
    // Kept has no content and still gets a target.
    EXPECT_EQ(backend.live, 2);
    tree.root()->remove_child(gone).reset();  // freed here, its target still held by the backend
    sr.draw(*tree.root());
    EXPECT_EQ(backend.live, 1);
    EXPECT_GE(kept->target_id(), 0);
    kept->width = 256;  // resized: one target replaces the other
    sr.draw(*tree.root());
    // Creating the new target adds one and freeing the old takes one, so the count stays at 1.
    EXPECT_EQ(backend.live, 1);
  }
  // The renderer gone, the viewport keeps no target of it.
  EXPECT_EQ(backend.live, 0);
  EXPECT_LT(kept->target_id(), 0);
  EXPECT_FALSE(kept->texture());
}

TEST(NullBackend, CullsATargetsFrameWithTheTargetsAspect) {
  auto backend = make_null_backend({});
  // A box 6 m to the side at 5 m: outside a square view, inside a 4:1 one (75 degrees high).
  FrameDescription f;
  DrawItem d;
  d.mesh = primitives::box({0.5f, 0.5f, 0.5f});
  // At 5 m the view reaches 5 * tan(37.5 degrees), about 3.8 m, up and down. A square target
  // reaches as far sideways and misses the box; a 4:1 one reaches about 15.3 m.
  d.transform = glm::translate(glm::mat4(1.0f), glm::vec3(6.0f, 0.0f, -5.0f));
  f.items = {d};
  RenderTargetInfo wide = backend->create_target(400, 100);
  RenderTargetInfo square = backend->create_target(100, 100);
  backend->render_to_target(wide.id, f);
  backend->render_to_target(square.id, f);
  // An empty main frame closes the count: it adds no objects itself, so the stats read next come
  // from the two targets.
  backend->render(FrameDescription{});
  RenderStats s = backend->stats();
  EXPECT_EQ(s.objects_drawn, 1u);
  EXPECT_EQ(s.objects_culled, 1u);
}

}  // namespace
}  // namespace zel
