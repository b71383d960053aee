// The ray points of the area integral in double: settled only where the
// absolute bound keeps every nearby real on one float, the extended value
// elsewhere, and no settled value unlike the extended one.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "area/ray.h"

namespace zeb {
namespace {

using LD = long double;

bool same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

float extended(float P, float RG, LD C) { return static_cast<float>(LD(P) + LD(RG) * C); }

// Values forced onto a float rounding boundary: P + RG C exactly halfway
// between two floats, or a hair off it on either side, where double and
// extended can round apart.  Each falls back and gives the extended value.
TEST(RayCoordinate, OnARoundingBoundaryFallsBack) {
  struct Case {
    float P, RG;
    LD C;
  };
  const Case cases[] = {
      {1.0f, 0x1p-24f, 1.0L},              // 1 + 2**-24: halfway, ties to 1
      {1.0f, 0x1p-24f, 1.0L + 0x1p-60L},   // just above halfway: up
      {1.0f, 0x1p-24f, 1.0L - 0x1p-60L},   // just below: down
      {-3.0f, -0x1p-23f, 1.0L},            // negative, halfway
      {25.0f, 0x1p-20f, 1.0L + 0x1p-62L},  // halfway in a wider binade, a hair up
      {0.0f, 1.5f, 1.0L / 3 + 0x1p-63L},   // no receptor offset
      {10.0f, -10.0f, 1.0L - 0x1p-63L},    // cancels to a tiny value
      {10.0f, -10.0f, 1.0L},               // cancels to zero: the sign is the exact one's
  };
  for (const Case& c : cases) {
    Tally t;
    const float f = ray_coordinate(Evaluation::FAST, t, c.P, c.RG, c.C, double(c.C));
    EXPECT_TRUE(same(f, extended(c.P, c.RG, c.C))) << c.P << " " << c.RG;
    EXPECT_EQ(t.fallback + t.settled, 1);
    Tally u;
    EXPECT_TRUE(same(ray_coordinate(Evaluation::CHECKED, u, c.P, c.RG, c.C, double(c.C)),
                     extended(c.P, c.RG, c.C)));
    EXPECT_EQ(u.differ, 0);
  }
  // The halfway cases are never settled from double.
  Tally h;
  ray_coordinate(Evaluation::FAST, h, 1.0f, 0x1p-24f, 1.0L, 1.0);
  ray_coordinate(Evaluation::FAST, h, 10.0f, -10.0f, 1.0L, 1.0);
  EXPECT_EQ(h.fallback, 2);
}

// Ray points of the kind the model makes (receptors within and around the
// grid, reaches up to 5,000 squares, every direction): the checked
// evaluation finds no difference and nearly everything is settled.
TEST(RayCoordinate, AgreesWithExtendedEverywhere) {
  std::mt19937 g(77);
  std::uniform_real_distribution<float> pos(-200.0f, 250.0f), reach(0.0f, 5000.0f);
  std::uniform_real_distribution<double> angle(0, 6.283185307179586);
  Tally t;
  for (int i = 0; i < 200000; ++i) {
    const float P = pos(g), RG = reach(g);
    const LD C = std::cos(LD(angle(g)));
    const float f = ray_coordinate(Evaluation::CHECKED, t, P, RG, C, double(C));
    ASSERT_TRUE(same(f, extended(P, RG, C))) << P << " " << RG;
  }
  EXPECT_EQ(t.differ, 0);
  EXPECT_GT(t.settled, 199000);
}

// Both coordinates of every ray of an arc at once, four at a time and one at
// a time, for every ray count a sector can have (the last group of four
// partly filled) and reaches that put some points on a rounding boundary:
// the extended values, and the same counts both ways.
TEST(RayPoints, BothWaysGiveTheExtendedCoordinates) {
  std::mt19937 g(2026);
  std::uniform_real_distribution<float> pos(-200.0f, 250.0f);
  std::uniform_real_distribution<double> angle(0, 6.283185307179586);
  Tally wide, narrow;
  for (int n = 1; n <= 21; ++n)
    for (int arc = 0; arc < 200; ++arc) {
      LD C[24], S[24];
      double c[24] = {}, s[24] = {};
      for (int j = 0; j < n; ++j) {
        C[j] = std::cos(LD(angle(g)));
        S[j] = std::sin(LD(angle(g)));
        c[j] = double(C[j]);
        s[j] = double(S[j]);
      }
      // Every tenth arc: rays along the axes from a point one half-ulp
      // reach off a float, where the double sums land on a boundary.
      const bool edge = arc % 10 == 0;
      if (edge)
        for (int j = 0; j < n; ++j) {
          C[j] = c[j] = j % 2 ? 1.0 : -1.0;
          S[j] = s[j] = 1.0;
        }
      const float PX = edge ? 1.0f : pos(g), PY = edge ? -3.0f : pos(g);
      const float RG = edge ? 0x1p-24f : float(25.0 * arc);
      float XW[24], YW[24], XN[24], YN[24];
      ray_points(Evaluation::FAST, wide, PX, PY, RG, C, S, c, s, n, XW, YW, true);
      ray_points(Evaluation::FAST, narrow, PX, PY, RG, C, S, c, s, n, XN, YN, false);
      for (int j = 0; j < n; ++j) {
        ASSERT_TRUE(same(XW[j], extended(PX, RG, C[j]))) << n << " " << arc << " " << j;
        ASSERT_TRUE(same(YW[j], extended(PY, RG, S[j]))) << n << " " << arc << " " << j;
        ASSERT_TRUE(same(XN[j], XW[j]) && same(YN[j], YW[j]));
      }
    }
  EXPECT_EQ(wide.settled, narrow.settled);
  EXPECT_EQ(wide.fallback, narrow.fallback);
  EXPECT_GT(wide.fallback, 0);
}

}  // namespace
}  // namespace zeb
