// Virtual distance: the worked results of the doubling and refinement search,
// and further cases whose exact trial grid an independent emulation of the
// search (sigmaz_reference.py virtx) gives.
#include <gtest/gtest.h>

#include "dispersion/dispersion.h"

namespace zeb {
namespace {

float virtx(int32_t ks, int32_t kc, float sz0, int32_t nb = 0) {
  float xv = -1;
  VIRTX(ks, nb, kc, 0.0f, sz0, xv);
  return xv;
}

TEST(Virtx, WorkedResults) {
  EXPECT_EQ(virtx(1, 1, 30.0f), 150.125f);  // first point of the 0.125 m grid above 150
  EXPECT_EQ(virtx(1, 1, 0.1f), 1.0f);       // already above the target at 1 m
  EXPECT_NEAR(virtx(3, 7, 49.9f), 12960.0f, 5.0f);
  EXPECT_NEAR(virtx(7, 7, 95.0f), 110170.0f, 5.0f);  // found beyond 100000 m
  EXPECT_EQ(virtx(7, 7, 99.0f), 100000.0f);          // 131072 m gives only 98.65 m
}

TEST(Virtx, TargetsAtOrAboveACapGiveTheLimit) {
  for (int32_t kc : {5, 6, 7})
    for (float t : {50.0f, 60.0f, 1.0e6f}) EXPECT_EQ(virtx(3, kc, t), 100000.0f);
  for (int32_t kc = 1; kc <= 7; ++kc)
    for (float t : {5000.0f, 7000.0f}) EXPECT_EQ(virtx(7, kc, t), 100000.0f);
  // Curve 4 of scheme 3 is not capped.
  EXPECT_EQ(virtx(3, 4, 60.0f), 1326.75f);
}

TEST(Virtx, SearchGridAgainstIndependentEmulation) {
  struct Case {
    int32_t ks, kc;
    float sz0, xv;
  } cases[] = {
      {1, 1, 30.0f, 150.125f},     {1, 1, 0.100000001f, 1.0f}, {3, 7, 49.9000015f, 12960.0f},
      {7, 7, 95.0f, 110172.25f},   {7, 7, 99.0f, 100000.0f},   {3, 4, 60.0f, 1326.75f},
      {2, 1, 20.0f, 80.25f},       {4, 1, 10.0f, 101.75f},     {5, 6, 7.5f, 18.75f},
      {6, 4, 18.5049992f, 500.0f}, {6, 1, 200.0f, 665.5f},     {7, 1, 104.0f, 498.25f},
      {7, 5, 40.0f, 1407.75f},     {7, 3, 4999.0f, 123316.0f}, {1, 6, 25.0f, 1111.25f},
      {2, 7, 3.0f, 38.625f},
  };
  for (const Case& c : cases)
    EXPECT_EQ(virtx(c.ks, c.kc, c.sz0), c.xv)
        << "scheme " << c.ks << " curve " << c.kc << " target " << c.sz0;
}

TEST(Virtx, ResultLiesJustAboveTheCrossing) {
  // Scheme 1 curve 1 is 0.2 x: the result exceeds the exact crossing by less
  // than one final step, and its sigma-z is above the target.
  for (float t : {1.0f, 3.3f, 17.0f, 250.0f, 4321.0f}) {
    const float xv = virtx(1, 1, t);
    float sz;
    SIGMAZ(1, 0, 1, xv, 0.0f, sz);
    EXPECT_GT(sz, t);
    EXPECT_GT(xv, t / 0.2f - 0.01f);
    EXPECT_LE(xv, t / 0.2f + 0.25f);
  }
}

TEST(Virtx, BuoyancySwitchWithoutRiseChangesNothing) {
  EXPECT_EQ(virtx(1, 1, 30.0f, 1), 150.125f);
  EXPECT_EQ(virtx(6, 4, 18.505f, 1), virtx(6, 4, 18.505f, 0));
}

}  // namespace
}  // namespace zeb
