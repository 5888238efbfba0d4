// Transforms and rotation helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/rotation.hpp"
#include "engine/math/xform.hpp"

namespace zel {
namespace {

// Pins down the conventions of the transform and rotation helpers with values worked out by hand:
// component order, composition order, range ends and degenerate input. Vectors are compared by
// component and rotations up to sign, through the two helpers below. The tests share nothing but
// those helpers and the axis constants. This tolerance suits single precision; the scalar helpers
// that work in double are held to 1e-12 or to exact double comparison.
constexpr float EPS = 1e-5f;

// The limit holds for each component. Tests that chain several transforms pass a looser one for
// the rounding that builds up.
void expect_vec(const glm::vec3& a, const glm::vec3& b, float eps = EPS) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Same rotation (q and -q are the same rotation).
void expect_rot(const glm::quat& a, const glm::quat& b, float eps = 1e-5f) {
  // The dot product is the cosine of half the angle between the two, so 1e-5 lets through about
  // 0.009 radians, or half a degree. Both sides are normalized first, so a wrong length is not
  // caught here.
  EXPECT_NEAR(std::fabs(glm::dot(glm::normalize(a), glm::normalize(b))), 1.0f, eps)
      << a.w << " " << a.x << " " << a.y << " " << a.z << " vs " << b.w << " " << b.x << " " << b.y << " " << b.z;
}

const glm::vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);

TEST(XformTest, DataFilesWriteQuaternionsXyzwGlmTakesWFirst) {
  glm::quat q = quat_from_xyzw(0.1f, 0.2f, 0.3f, 0.9f);
  EXPECT_FLOAT_EQ(q.w, 0.9f);
  EXPECT_FLOAT_EQ(q.x, 0.1f);
  auto back = quat_to_xyzw(q);
  EXPECT_FLOAT_EQ(back[3], 0.9f);
  EXPECT_FLOAT_EQ(back[0], 0.1f);
}

TEST(XformTest, ComposeAndAffineInverseOfScaledBases) {
  // Rotation with uneven scale makes the transpose of the basis differ from its inverse, so a
  // shortcut meant for pure rotations would fail below.
  Xform a = Xform::from(glm::angleAxis(0.7f, glm::normalize(glm::vec3(1, 2, 3))), {1, 2, 3}, {2, 0.5f, 1.5f});
  Xform b = Xform::from(glm::angleAxis(-1.2f, Y), {-0.5f, 0.25f, 4}, {1, 1, 3});
  glm::vec3 p(0.3f, -0.7f, 2.0f);
  // Composition applies b first, then a.
  expect_vec((a * b) * p, a * (b * p), 1e-4f);
  Xform ab = a * b;
  EXPECT_TRUE((ab.affine_inverse() * ab).is_equal_approx(Xform(), 1e-4f));
  expect_vec(ab.affine_inverse() * (ab * p), p, 1e-4f);
}

TEST(XformTest, RotationAndScaleOfAScaledBasis) {
  glm::quat q = glm::angleAxis(1.1f, glm::normalize(glm::vec3(0.2f, 1, -0.4f)));
  Xform t = Xform::from(q, {}, {3, 0.5f, 2});
  // The basis columns have lengths 3, 0.5 and 2; these must be divided out before a quaternion is
  // read from them.
  expect_rot(t.rotation(), q);
  expect_vec(t.scale(), {3, 0.5f, 2});
}

TEST(XformTest, OrthonormalizedKeepsXAndTheXyPlane) {
  // glm takes columns. The first becomes (1, 0, 0); the second, (1, 1, 0), loses its x part; the
  // third loses x and y and shrinks from length 5 to 1.
  Xform skew(glm::mat3(glm::vec3(2, 0, 0), glm::vec3(1, 1, 0), glm::vec3(0.3f, 0.2f, 5)), {1, 2, 3});
  Xform o = skew.orthonormalized();
  expect_vec(o.basis[0], X);
  expect_vec(o.basis[1], Y);
  expect_vec(o.basis[2], Z);
  expect_vec(o.origin, {1, 2, 3});
  EXPECT_NEAR(glm::determinant(o.basis), 1.0f, EPS);
}

TEST(XformTest, InterpolateWithSlerpsRotationAndLerpsTheRest) {
  Xform a = Xform::from(glm::quat(1, 0, 0, 0), {0, 0, 0}, {1, 1, 1});
  Xform b = Xform::from(glm::angleAxis(static_cast<float>(PI / 2), Y), {2, 4, 6}, {3, 3, 3});
  // Averaging the matrices would not do: the X columns (1, 0, 0) and (0, 0, -3) average to a
  // length of about 1.58, not the wanted 2.
  Xform m = a.interpolate_with(b, 0.5f);
  expect_rot(m.rotation(), glm::angleAxis(static_cast<float>(PI / 4), Y));
  expect_vec(m.origin, {1, 2, 3});
  expect_vec(m.scale(), {2, 2, 2});
  EXPECT_TRUE(a.interpolate_with(b, 1.0f).is_equal_approx(b, 1e-5f));
}

TEST(MathHelpersTest, Smoothstep) {
  struct Case {
    double a, b, x, want;
  } cases[] = {
      {0, 1, -1, 0},
      {0, 1, 0, 0},
      {0, 1, 0.25, 0.15625},
      {0, 1, 0.5, 0.5},
      {0, 1, 1, 1},
      {0, 1, 2, 1},
      {2, 4, 3, 0.5},
      {0.03, 0.15, 0.09, 0.5},
      {1, 0, 0.25, 0.84375},  // reversed edges run the other
                              // way
      {1, 1, 0.5, 0},
      {1, 1, 1, 1},  // equal edges are a step
  };
  // With t = (x - a) / (b - a) clamped to 0..1, the result is t * t * (3 - 2t). For x = 0.25 that
  // is 0.0625 * 2.5 = 0.15625; with the edges reversed t is 0.75, giving 0.84375.
  for (const auto& c : cases) EXPECT_NEAR(smoothstep(c.a, c.b, c.x), c.want, 1e-12) << c.a << " " << c.b << " " << c.x;
  EXPECT_DOUBLE_EQ(smoothstep(0.5), 0.5);
}

TEST(MathHelpersTest, WrapAngleIntoHalfOpenRange) {
  struct Case {
    double in, want;
  } cases[] = {{0, 0}, {PI, -PI}, {-PI, -PI}, {1.5 * PI, -0.5 * PI}, {-1.5 * PI, 0.5 * PI}, {7 * PI, -PI}, {0.1, 0.1}};
  // The range includes -PI and leaves out PI, so PI itself wraps to -PI, and 7 PI less four full
  // turns does too.
  for (const auto& c : cases) EXPECT_NEAR(wrap_angle(c.in), c.want, 1e-12) << c.in;
}

TEST(MathHelpersTest, SnappedRoundsHalvesUp) {
  EXPECT_DOUBLE_EQ(snapped(0.285, 0.01), 0.29);
  // -28.5 steps go up to -28, towards positive infinity; rounding halves away from zero would give
  // -0.29.
  EXPECT_DOUBLE_EQ(snapped(-0.285, 0.01), -0.28);
  EXPECT_DOUBLE_EQ(snapped(1.00004, 0.0001), 1.0);
}

TEST(MathHelpersTest, HeadingFromTheBasisZAxis) {
  struct Case {
    float yaw, want;
  } cases[] = {{0, 0}, {static_cast<float>(PI / 2), static_cast<float>(PI / 2)}, {-1.0f, -1.0f}, {3.0f, 3.0f}};
  for (const auto& c : cases) {
    // The offset and the even scale must not affect the heading. A yaw of 3.0 lies beyond a
    // quarter turn, so the signs of both z-axis components matter.
    Xform t = Xform::from(glm::angleAxis(c.yaw, Y), {5, 6, 7}, {2, 2, 2});
    EXPECT_NEAR(heading(t), c.want, 1e-5f) << c.yaw;
  }
}

TEST(MathHelpersTest, ShortestArcTakesFromOntoTo) {
  struct Case {
    glm::vec3 from, to;
  } cases[] = {
      {X, Y},  {Y, Z},  {X, X},  {glm::vec3(2, 0, 0), glm::vec3(0, 0, -3)},
      {X, -X}, {Y, -Y}, {Z, -Z}, {glm::normalize(glm::vec3(1, 1, 0)), -glm::normalize(glm::vec3(1, 1, 0))},
  };
  for (const auto& c : cases) {
    // For opposite vectors the cross product vanishes and names no axis, so any perpendicular one
    // will do; the checks ask just for the result and the angle.
    glm::quat q = shortest_arc(c.from, c.to);
    EXPECT_NEAR(glm::length(q), 1.0f, EPS);
    expect_vec(q * glm::normalize(c.from), glm::normalize(c.to));
    // Rounding can push the dot product slightly past 1, where acos gives NaN.
    float want_angle = std::acos(std::clamp(glm::dot(glm::normalize(c.from), glm::normalize(c.to)), -1.0f, 1.0f));
    EXPECT_NEAR(angle_between(glm::quat(1, 0, 0, 0), q), want_angle, 1e-4f);
  }
  // A zero vector gives no rotation.
  expect_rot(shortest_arc(glm::vec3(0), X), glm::quat(1, 0, 0, 0));
}

TEST(MathHelpersTest, EulerYxzRoundTripAndYaw) {
  struct Case {
    glm::vec3 e;
  } cases[] = {{{0.3f, 0.5f, -0.2f}}, {{-1.2f, 2.5f, 0.7f}}, {{0.0f, -3.0f, 0.0f}}, {{1.0f, 0.0f, 3.0f}}};
  for (const auto& c : cases) {
    glm::quat q = from_euler_yxz(c.e);
    // The angles themselves come back because the cases keep x within a quarter turn and y and z
    // within a half turn.
    expect_vec(euler_yxz(q), c.e, 1e-4f);
    // R = Ry * Rx * Rz: the same rotation as the product of the three turns in that order.
    expect_rot(q, glm::angleAxis(c.e.y, Y) * glm::angleAxis(c.e.x, X) * glm::angleAxis(c.e.z, Z));
  }
  // Pure yaw reads back as y.
  EXPECT_NEAR(euler_yxz(glm::angleAxis(-0.8f, Y)).y, -0.8f, 1e-5f);
  // At x = +-90 degrees z folds into y and the rotation is still reproduced.
  for (float x : {static_cast<float>(PI / 2), static_cast<float>(-PI / 2)}) {
    glm::quat q = from_euler_yxz({x, 0.4f, 0.3f});
    expect_rot(from_euler_yxz(euler_yxz(q)), q, 1e-4f);
  }
}

TEST(MathHelpersTest, SwingTwistSplitsAboutTheAxis) {
  glm::quat twist = glm::angleAxis(0.9f, Y);
  // This axis is perpendicular to Y, so the swing holds no twist of its own and the split must
  // return both parts unchanged.
  glm::quat swing = glm::angleAxis(0.4f, glm::normalize(glm::vec3(1, 0, 1)));
  glm::quat q = swing * twist;
  SwingTwist st = swing_twist(q, Y);
  expect_rot(st.twist, twist);
  expect_rot(st.swing, swing);
  expect_rot(st.swing * st.twist, q);
  // The swing carries the axis where q does; the twist leaves it alone.
  expect_vec(st.swing * Y, q * Y);
  expect_vec(st.twist * Y, Y);
  // A half turn of the axis itself has no twist.
  SwingTwist flip = swing_twist(glm::angleAxis(static_cast<float>(PI), X), Y);
  // Here w and the part along Y are both practically zero, so there is nothing to normalize into a
  // twist.
  expect_rot(flip.twist, glm::quat(1, 0, 0, 0));
}

}  // namespace
}  // namespace zel
