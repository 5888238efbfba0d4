// Mesh data, meshes built in code, bounds, materials and skins.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <set>

#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/skin.hpp"

namespace zel {
namespace {

// One row of the parameter table: a builder that runs inside the test, and the exact corners its
// mesh must fill. The flat shapes cannot be marked closed, since their faces pass through the
// origin, nor can the torus, whose inner faces look towards the centre.
struct PrimitiveCase {
  const char* name;
  std::function<MeshPtr()> make;
  glm::vec3 lo, hi;
  bool closed;  // convex and closed around the origin: every face must point away from it
};

class Primitives : public ::testing::TestWithParam<PrimitiveCase> {};

// Checks the winding of each triangle against its stored normals and, for closed shapes, against
// the direction away from the origin. Mismatches are counted rather than reported one by one, so a
// bad shape gives a single failure.
TEST_P(Primitives, AreValidBoundedAndFaceOutward) {
  const auto& c = GetParam();
  MeshPtr m = c.make();
  ASSERT_EQ(m->surfaces.size(), 1u);
  const Surface& s = m->surfaces[0];
  std::string why;
  ASSERT_TRUE(s.valid(&why)) << why;
  EXPECT_EQ(s.normals.size(), s.positions.size());
  EXPECT_EQ(s.uvs.size(), s.positions.size());
  EXPECT_EQ(s.tangents.size(), s.positions.size());
  Aabb b = m->bounds();
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(b.position[k], c.lo[k], 1e-4) << c.name << " axis " << k;
    EXPECT_NEAR(b.end()[k], c.hi[k], 1e-4) << c.name << " axis " << k;
  }
  size_t wrong = 0;
  for (size_t t = 0; t + 2 < s.indices.size(); t += 3) {
    glm::vec3 a = s.positions[s.indices[t]], bb = s.positions[s.indices[t + 1]], cc = s.positions[s.indices[t + 2]];
    // With counter-clockwise winding this cross product points out of the front face. Its length
    // is twice the triangle's area.
    glm::vec3 fn = glm::cross(bb - a, cc - a);
    // A triangle collapsed to a line or a point, as can happen where a radius shrinks to zero, has
    // no direction to compare.
    if (glm::length(fn) < 1e-10f) continue;
    // The sum is left unnormalised because just the sign of the dot product matters.
    glm::vec3 vn = s.normals[s.indices[t]] + s.normals[s.indices[t + 1]] + s.normals[s.indices[t + 2]];
    if (glm::dot(fn, vn) <= 0.0f) ++wrong;
    // The centroid stands for the outward direction, which holds for a convex shape around the
    // origin. One triangle can fail both tests and count twice.
    if (c.closed && glm::dot(fn, (a + bb + cc) / 3.0f) <= 0.0f) ++wrong;
  }
  EXPECT_EQ(wrong, 0u) << c.name;
}

// The expected corners follow from the arguments. The torus runs from radius 2.54 to 2.62, so its
// tube is 0.04 thick each way from the middle and that is its height on either side. The capsule's
// 1.5 includes its caps, giving 0.75 up and down. Segment counts around the axis are multiples of
// four, so rim points can lie on both the x and z axes; otherwise the flat sides would fall short
// of the full radius.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Primitives,
    ::testing::Values(
        PrimitiveCase{"box",
                      [] {
                        // The size is the full extent and the box is centred, so 1, 2, 3 gives
                        // corners at 0.5, 1 and 1.5.
                        return primitives::box({1, 2, 3});
                      },
                      {-0.5f, -1, -1.5f},
                      {0.5f, 1, 1.5f},
                      true},
        PrimitiveCase{"plane",
                      [] {
                        return primitives::plane({4, 2}, 3, 1);
                      },
                      {-2, 0, -1},
                      {2, 0, 1},
                      false},
        PrimitiveCase{"quad",
                      [] {
                        return primitives::quad({2, 1});
                      },
                      {-1, -0.5f, 0},
                      {1, 0.5f, 0},
                      false},
        PrimitiveCase{"tapered cylinder",
                      [] { return primitives::cylinder(0.5f, 1.0f, 2.0f, 24, 2); },
                      {-1, -1, -1},
                      {1, 1, 1},
                      true},
        PrimitiveCase{"cone", [] { return primitives::cylinder(0.0f, 1.0f, 2.0f, 8); }, {-1, -1, -1}, {1, 1, 1}, true},
        PrimitiveCase{"disc",
                      [] { return primitives::disc(2.6f, 0.02f, 64); },
                      {-2.6f, -0.01f, -2.6f},
                      {2.6f, 0.01f, 2.6f},
                      true},
        PrimitiveCase{"torus",
                      [] { return primitives::torus(2.54f, 2.62f, 64, 12); },
                      {-2.62f, -0.04f, -2.62f},
                      {2.62f, 0.04f, 2.62f},
                      false},
        PrimitiveCase{"capsule",
                      [] { return primitives::capsule(0.22f, 1.5f, 12, 5); },
                      {-0.22f, -0.75f, -0.22f},
                      {0.22f, 0.75f, 0.22f},
                      true},
        PrimitiveCase{"sphere",
                      [] { return primitives::sphere(0.14f, 12, 6); },
                      {-0.14f, -0.14f, -0.14f},
                      {0.14f, 0.14f, 0.14f},
                      true}),
    [](const auto& info) {
      std::string n = info.param.name;
      // GoogleTest allows only letters, digits and underscores in these names, so "tapered
      // cylinder" becomes "tapered_cylinder". Names must also differ from one another within the
      // suite.
      for (auto& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

TEST(Primitives, SegmentCountSetsTheRim) {
  for (int sides : {9, 24, 64}) {
    MeshPtr m = primitives::disc(1.0f, 0.1f, sides);
    // Rim points may be stored more than once, for instance with different normals, so they are
    // gathered in a set after rounding to a ten-thousandth. Points above y = 0 and further than
    // 0.5 from the axis are taken, which leaves out the centre. With 64 sides neighbours are about
    // 0.098 apart, so rounding cannot merge them.
    std::set<std::pair<long, long>> rim;
    for (const auto& p : m->surfaces[0].positions)
      if (p.y > 0.0f && glm::length(glm::vec2(p.x, p.z)) > 0.5f)
        rim.insert({std::lround(p.x * 1e4), std::lround(p.z * 1e4)});
    EXPECT_EQ(rim.size(), size_t(sides));
  }
}

TEST(Primitives, TriangleListKeepsColoursAndTakesNormalsFromWinding) {
  MeshPtr m = primitives::triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {5, 5, 5}},
                                    {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}});
  const Surface& s = m->surfaces[0];
  ASSERT_EQ(s.positions.size(), 6u);  // the stray seventh point is dropped
  EXPECT_EQ(s.triangle_count(), 2u);
  // For the first triangle, x cross y gives +z. The second runs origin, z, x, and z cross x gives
  // +y.
  EXPECT_EQ(s.normals[0], glm::vec3(0, 0, 1));
  EXPECT_EQ(s.normals[3], glm::vec3(0, 1, 0));
  EXPECT_EQ(s.colors[1], glm::vec4(0, 1, 0, 1));
  EXPECT_EQ(s.colors[5], glm::vec4(1));  // past the given colours: white
}

TEST(Aabb, CarriedThroughTransforms) {
  Aabb b = Aabb::from_min_max({0, 0, 0}, {2, 1, 4});
  // A quarter turn about y swaps the x and z extents, so sizes 2 and 4 come back as 4 and 2.
  Aabb r = b.transformed(glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 1, 0)));
  EXPECT_NEAR(r.size.x, 4.0f, 1e-5);
  EXPECT_NEAR(r.size.z, 2.0f, 1e-5);
  // The matrix scales first and moves afterwards: the corner at 0 lands on x = 10, not 20, and the
  // far z goes from 4 to 8.
  Aabb t = b.transformed(glm::scale(glm::translate(glm::mat4(1.0f), {10, 0, 0}), {2, 2, 2}));
  EXPECT_NEAR(t.position.x, 10.0f, 1e-5);
  EXPECT_NEAR(t.end().z, 8.0f, 1e-5);
  // An empty box has to stay empty under any matrix, rather than turn into a point or a box of
  // some size.
  EXPECT_TRUE(Aabb{}.transformed(glm::mat4(2.0f)).empty());
  Aabb m = Aabb{}.merged(b).merged(Aabb::from_min_max({-1, -1, -1}, {0, 0, 0}));
  EXPECT_EQ(m.position, glm::vec3(-1));
  EXPECT_EQ(m.end(), glm::vec3(2, 1, 4));
  EXPECT_TRUE(m.contains({1, 0.5f, 3}));
  EXPECT_FALSE(m.contains({3, 0, 0}));
}

TEST(Mesh, CustomBoundsAndBlendShapesShapeTheBounds) {
  MeshPtr m = primitives::box({1, 1, 1});
  Surface& s = m->surfaces[0];
  BlendShape up{"stretch", std::vector<glm::vec3>(s.positions.size(), glm::vec3(0, 0, 0)), {}};
  for (size_t i = 0; i < s.positions.size(); ++i)
    if (s.positions[i].y > 0) up.position_deltas[i] = {0, 2, 0};
  s.blend_shapes.push_back(up);
  s.blend_shapes.push_back({"wide", std::vector<glm::vec3>(s.positions.size()), {}});
  // The surface was edited in place through a reference, so the mesh is told about it before its
  // bounds are read.
  m->touch();
  EXPECT_NEAR(m->bounds().end().y, 2.5f, 1e-5);  // a fully applied shape stays inside
  EXPECT_EQ(m->blend_shape_count(), 2);
  EXPECT_EQ(m->find_blend_shape("wide"), 1);
  EXPECT_EQ(m->find_blend_shape("missing"), -1);
  m->custom_aabb = Aabb::from_min_max({-5, -5, -5}, {5, 5, 5});
  // A custom box replaces the computed one altogether: 10 on each side, whatever the vertices and
  // shapes say.
  EXPECT_EQ(m->bounds().size, glm::vec3(10));
  Mesh copy = *m;
  // Copying a mesh gives the copy an id of its own, so the two cannot be mistaken for each other
  // by id.
  EXPECT_NE(copy.id(), m->id());
}

// Each row breaks one thing in a valid quad, and the reason given must be exactly the row's name.
// The "bones" row has as many bone indices as vertices, so a matching count alone is not enough to
// pass.
TEST(Surface, ValidityCatchesMismatchedData) {
  struct Case {
    const char* what;
    std::function<void(Surface&)> spoil;
  };
  const Case cases[] = {
      {"index", [](Surface& s) { s.indices[0] = 99; }},
      {"normals", [](Surface& s) { s.normals.pop_back(); }},
      {"colors", [](Surface& s) { s.colors.resize(1); }},
      {"bones", [](Surface& s) { s.bone_indices.resize(s.positions.size()); }},
      {"blend shape",
       [](Surface& s) {
         // One delta for a surface with several vertices: a shape needs one per vertex.
         s.blend_shapes.push_back({"x", {{0, 0, 0}}, {}});
       }},
      {"triangles", [](Surface& s) { s.indices.pop_back(); }},
  };
  for (const auto& c : cases) {
    // The surface is copied out, because the mesh that held it is released at the end of this
    // statement. Every row thus starts from an unspoiled quad.
    Surface s = primitives::quad({1, 1})->surfaces[0];
    ASSERT_TRUE(s.valid());
    c.spoil(s);
    std::string why;
    EXPECT_FALSE(s.valid(&why)) << c.what;
    EXPECT_EQ(why, c.what);
  }
}

TEST(Surface, GeneratedNormalsFollowTheWinding) {
  Surface s;
  s.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // Both triangles run counter-clockwise seen from +z and share vertices 0 and 2, whose normals
  // still come out as exactly +z because the faces are coplanar.
  s.indices = {0, 1, 2, 0, 2, 3};
  s.generate_normals();
  for (const auto& n : s.normals) EXPECT_EQ(n, glm::vec3(0, 0, 1));
  s.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  s.generate_tangents();
  // u grows along x, so the tangent is +x. Normal cross tangent is then +y, the way v grows, which
  // makes the handedness in w +1.
  EXPECT_NEAR(s.tangents[0].x, 1.0f, 1e-5);
  EXPECT_EQ(s.tangents[0].w, 1.0f);
}

TEST(ImmediateMesh, RebuildsEveryFrameAndBumpsItsVersion) {
  ImmediateMesh im;
  auto mat = Material::unshaded_vertex_color();
  uint64_t v0 = im.mesh()->version();
  for (int frame = 1; frame <= 3; ++frame) {
    // Without this clear the triangles would pile up: the third frame would show 6 instead of 3.
    im.clear();
    im.begin(mat);
    for (int q = 0; q < frame; ++q) {
      // The colour is set once and three vertices follow, so it stays in force until it is
      // changed.
      im.set_color({1, 0, 0, 0.5f});
      im.add_vertex({float(q), 0, 0});
      im.add_vertex({float(q) + 1, 0, 0});
      im.add_vertex({float(q), 1, 0});
    }
    im.add_vertex({9, 9, 9});  // an unfinished triangle is dropped
    im.end();
    ASSERT_EQ(im.mesh()->surfaces.size(), 1u);
    EXPECT_EQ(im.mesh()->surfaces[0].triangle_count(), size_t(frame));
    EXPECT_EQ(im.mesh()->surfaces[0].material, mat);
    EXPECT_EQ(im.mesh()->surfaces[0].colors[0], glm::vec4(1, 0, 0, 0.5f));
  }
  EXPECT_GT(im.mesh()->version(), v0);
  im.clear();
  EXPECT_TRUE(im.mesh()->surfaces.empty());
  EXPECT_TRUE(im.mesh()->bounds().empty());
}

TEST(Material, DuplicateCopiesEverySettingAndStaysIndependent) {
  auto m = Material::standard({0.2f, 0.3f, 0.4f, 1}, 0.7f, 0.1f);
  m->name = "Pedra_Escura";
  m->albedo_texture = Texture::from_image(Image::make(2, 2, 3, 128));
  m->emission = {1, 0.7f, 0};
  m->emission_energy = 0.6f;
  m->double_sided = true;
  m->vertex_color_use = true;
  m->alpha_mode = AlphaMode::Mask;
  auto c = m->duplicate();
  EXPECT_EQ(c->name, "Pedra_Escura");
  EXPECT_EQ(c->albedo, m->albedo);
  // The handles are equal, so a duplicate shares its texture with the source instead of copying
  // the image.
  EXPECT_EQ(c->albedo_texture, m->albedo_texture);
  EXPECT_EQ(c->emission_energy, 0.6f);
  EXPECT_TRUE(c->double_sided && c->vertex_color_use);
  EXPECT_EQ(c->alpha_mode, AlphaMode::Mask);
  // Changing the copy must leave the source as it was, which the two checks below read back.
  c->triplanar = true;
  c->roughness = 0.94f;
  EXPECT_FALSE(m->triplanar);
  EXPECT_EQ(m->roughness, 0.7f);
}

TEST(Skin, NamedBindsResolveAndGiveThePalette) {
  Skin skin;
  glm::mat4 rest_hips = glm::translate(glm::mat4(1.0f), {0, 1, 0});
  skin.add_named_bind("hips", glm::inverse(rest_hips));
  skin.add_named_bind("tail", glm::mat4(1.0f));
  skin.add_bind(0, glm::mat4(1.0f));
  // The result is the number of named binds left without a bone. Names are matched to their
  // position in the list, so this has to run before the palette is asked for; the bind added by
  // index needs no match.
  EXPECT_EQ(skin.resolve({"hips", "spine"}), 1);  // "tail" is not in the skeleton
  EXPECT_EQ(skin.binds[0].bone, 0);
  EXPECT_EQ(skin.binds[1].bone, -1);
  // At rest the palette is identity; a posed bone moves its vertices by the pose's change.
  auto rest = skin.palette({rest_hips, glm::mat4(1.0f)});
  EXPECT_EQ(rest[0], glm::mat4(1.0f));
  glm::mat4 raised = glm::translate(glm::mat4(1.0f), {0, 1.5f, 0});
  auto posed = skin.palette({raised, glm::mat4(1.0f)});
  // The palette entry is the pose times the inverse rest, a lift of 1.5 - 1 = 0.5, so a vertex at
  // height 1 ends at 1.5.
  glm::vec4 v = posed[0] * glm::vec4(0, 1, 0, 1);
  EXPECT_NEAR(v.y, 1.5f, 1e-6);
  EXPECT_EQ(posed[1], glm::mat4(1.0f));  // unresolved binds stay still
  // This bind has an identity matrix, so bone 0's pose comes through unchanged.
  EXPECT_EQ(posed[2], raised);
}

}  // namespace
}  // namespace zel
