// Polygon filling through the recording canvas: the triangles it records (the ones the batch
// canvas draws) must cover exactly the polygon, whatever its winding, concavity, collinear runs
// and repeated points.
#include <gtest/gtest.h>

#include "canvas_card.hpp"
#include "engine/canvas/geometry.hpp"
#include "engine/canvas/recording_canvas.hpp"

namespace zel {
namespace {

struct PolygonCase {
  const char* name;
  std::vector<glm::vec2> points;
  float area;  // expected, positive
};

void PrintTo(const PolygonCase& c, std::ostream* os) { *os << c.name; }

std::vector<glm::vec2> reversed(std::vector<glm::vec2> p) {
  std::reverse(p.begin(), p.end());
  return p;
}

// Even-odd test of a point against a polygon.
bool inside(const std::vector<glm::vec2>& poly, glm::vec2 p) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    glm::vec2 a = poly[i], b = poly[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

std::vector<PolygonCase> cases() {
  std::vector<glm::vec2> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  std::vector<glm::vec2> ell{{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}};
  auto star = card::star_points({50, 50}, 40, 9, 0.2f);
  auto jig = card::jigsaw(40, 15, 6);
  // A loudspeaker: box and flaring cone, concave where they meet.
  std::vector<glm::vec2> speaker{{0, 8}, {8, 8}, {18, 0}, {18, 24}, {8, 16}, {0, 16}};
  // A comb: deep notches that a fan from any corner would bridge.
  std::vector<glm::vec2> comb{{0, 0}, {50, 0}, {50, 30}, {40, 30}, {40, 10}, {30, 10}, {30, 30},
                              {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}};
  return {
      {"convex clockwise square", square, 100},
      {"convex counter-clockwise square", reversed(square), 100},
      {"concave L clockwise", ell, 500},
      {"concave L counter-clockwise", reversed(ell), 500},
      {"nine-spike star", star, std::abs(geometry::signed_area(star))},
      {"jigsaw piece", jig, std::abs(geometry::signed_area(jig))},
      {"speaker", speaker, std::abs(geometry::signed_area(speaker))},
      {"comb", comb, 50 * 10 + 3 * 10 * 20},
      {"collinear points on every edge", {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {5, 10}, {0, 10}, {0, 5}}, 100},
      {"collinear run inside a concave outline",
       {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 20}, {10, 30}, {0, 30}},
       30 * 10 + 10 * 20},
      {"repeated points", {{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 10}, {0, 0}}, 100},
      {"repeated points in a concave outline", {{0, 0}, {30, 0}, {30, 10}, {30, 10}, {10, 10}, {10, 30}, {10, 30}, {0, 30}},
       500},
      {"spike folded back on itself", {{0, 0}, {10, 0}, {20, 0}, {10, 0}, {10, 10}, {0, 10}}, 100},
      {"all points on one line", {{0, 0}, {5, 5}, {10, 10}}, 0},
      {"two points", {{0, 0}, {5, 5}}, 0},
  };
}

class PolygonFill : public ::testing::TestWithParam<PolygonCase> {};

TEST_P(PolygonFill, TrianglesCoverExactlyThePolygon) {
  const PolygonCase& c = GetParam();
  RecordingCanvas canvas;
  canvas.push_translate({100, 200});  // recorded in layer pixels
  canvas.fill_polygon(c.points, Color(1.0f));
  const CanvasOp& op = canvas.ops().front();
  ASSERT_EQ(op.points.size(), c.points.size());
  ASSERT_EQ(op.triangles.size() % 3, 0u);
  double total = 0;
  for (size_t k = 0; k < op.triangles.size(); k += 3) {
    glm::vec2 a = op.points[op.triangles[k]], b = op.points[op.triangles[k + 1]], d = op.points[op.triangles[k + 2]];
    glm::vec2 tri[3] = {a, b, d};
    double area = std::abs(geometry::signed_area(tri));
    total += area;
    // No triangle reaches outside the polygon (a fan across a notch would).
    if (area > 1e-3) {
      EXPECT_TRUE(inside(op.points, (a + b + d) / 3.0f)) << c.name << " triangle " << k / 3;
    }
  }
  EXPECT_NEAR(total, c.area, 1e-3 * std::max(1.0f, c.area)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Polygons, PolygonFill, ::testing::ValuesIn(cases()),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(Dashes, EveryEdgeStartsWithADashAndTheLastOneIsCut) {
  glm::vec2 pts[3] = {{0, 0}, {25, 0}, {25, 7}};
  auto d = geometry::dashes(pts, true, 10, 5);
  // Edge 1 (25 long): 0-10, 15-25. Edge 2 (7 long): 0-7. Closing edge (~26 long): 0-10, 15-25.
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(d[0].first, glm::vec2(0, 0));
  EXPECT_EQ(d[1].second, glm::vec2(25, 0));
  EXPECT_EQ(d[2].first, glm::vec2(25, 0));
  EXPECT_EQ(d[2].second, glm::vec2(25, 7));  // shorter than a dash: cut at the corner
  EXPECT_EQ(d[3].first, glm::vec2(25, 7));   // the closing edge restarts at its corner
}

TEST(RoundedRect, RadiiLargerThanTheBoxShrinkTogether) {
  Corners k = geometry::clamped_radii({0, 0, 100, 40}, Corners(30));
  EXPECT_FLOAT_EQ(k.top_left, 20);
  EXPECT_FLOAT_EQ(k.bottom_right, 20);
  std::vector<glm::vec2> pts;
  geometry::rounded_rect_points({0, 0, 100, 40}, Corners(30), pts);
  EXPECT_NEAR(std::abs(geometry::signed_area(pts)), 100 * 40 - (4 - 3.14159f) * 20 * 20, 15.0f);
}

}  // namespace
}  // namespace zel
