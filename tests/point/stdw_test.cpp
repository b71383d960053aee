// Stack-tip downwash and jet reduction.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "point/point.h"

namespace zeb {
namespace {

struct Out {
  float hh, dh;
};

Out stdw(int32_t n, float vs, float ds, float frs, float us, float hh = 40, float dh = 20) {
  STDW(n, vs, ds, frs, us, hh, dh);
  return {hh, dh};
}

TEST(Stdw, NoOptionChangesNothing) {
  for (float vs : {0.0f, 1.0f, 30.0f})
    for (float frs : {-2.0f, 1.0f, 3.0f, INFINITY, NAN}) {
      const Out o = stdw(0, vs, 2, frs, 5);
      EXPECT_EQ(o.hh, 40.0f);
      EXPECT_EQ(o.dh, 20.0f);
    }
}

TEST(Stdw, StackTipDownwashLowersTheHeight) {
  struct Case {
    float vs, ds, us, hh, want;
  } cases[] = {
      {3, 2, 2, 40, 40},        // VS/US exactly 1.5: unchanged
      {5, 2, 2, 40, 40},        // faster: unchanged
      {2, 2, 2, 40, 38},        // VS/US = 1: one diameter
      {0, 2, 2, 40, 34},        // VS = 0: three diameters
      {0, 2, 2, 5, 0},          // never below 0
      {1, 0.5f, 4, 10, 8.75f},  // R = 0.25: 10 + 1*(0.25-1.5)
  };
  for (const Case& c : cases) {
    const Out o = stdw(1, c.vs, c.ds, 10, c.us, c.hh);
    EXPECT_EQ(o.hh, c.want) << c.vs << " " << c.us;
    EXPECT_EQ(o.dh, 20.0f);  // the rise is not touched
  }
}

TEST(Stdw, JetReductionScalesTheRise) {
  struct Case {
    float vs, us, frs, factor;
  } cases[] = {
      {4, 5, 10, 0},                          // VS below US: no rise
      {5, 5, 10, 0},                          // VS = US
      {6, 5, 10, 0.5f},                       // VS = 1.2 US
      {7.5f, 5, 10, 1},                       // VS = 1.5 US: full rise
      {20, 5, 10, 1},                         // capped at 1
      {6, 5, 3, 0.5f},                        // FRS exactly 3 takes the jet branch
      {6, 5, std::nextafter(3.0f, 0.0f), 1},  // below 3: never reduced
      {4, 5, -0.7f, 1},                       // gas colder than the air
      {6, 5, INFINITY, 0.5f},                 // gas at air temperature
      {0, 5, NAN, 0},                         // ... without exit speed (0/0): factor 0
  };
  for (const Case& c : cases) {
    const Out o = stdw(-1, c.vs, 2, c.frs, c.us);
    EXPECT_EQ(o.dh, 20.0f * c.factor) << c.vs << " " << c.us << " " << c.frs;
    EXPECT_EQ(o.hh, 40.0f);  // the height is not touched
  }
}

}  // namespace
}  // namespace zeb
