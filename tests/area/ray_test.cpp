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

}  // namespace
}  // namespace zeb
