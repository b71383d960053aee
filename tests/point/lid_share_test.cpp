// The share of a stack's frequency whose plume ends above the mixing lid:
// it must agree with what POINT itself adds (nothing in the classes counted
// above the lid, something in the others).
#include <gtest/gtest.h>

#include "tests/point/point_fixture.h"

namespace zeb {
namespace {

using test::PointRun;

// A buoyant stack 20 km north of the receptor: far beyond its final rise,
// so the height POINT tests against the lid is the final one.
struct FarStack : PointRun {
  int J;
  FarStack() { J = stack(0, 20000, 60, 4, 20, 450, 100, 40); }
  void only(int i, int m, float f) {
    for (int a = 1; a <= 6; ++a)
      for (int b = 1; b <= 6; ++b)
        for (int k = 1; k <= D->N1636; ++k) D->FREQ(a, b, k) = 0;
    D->FREQ(i, m, 1) = f;
  }
  // What POINT adds in sector 1 with the frequencies as they stand.
  float added() {
    R = Computing{};
    R.IDIR = 1;
    POINT(*D, R, R);
    return R.CONP(1);
  }
};

TEST(AboveLidShare, EachClassAgreesWithWhatPointAdds) {
  FarStack t;
  int above = 0, below = 0;
  for (float lid : {150.0f, 300.0f, 600.0f, 1200.0f, 2400.0f}) {
    t.set_lid(4, lid);
    for (int m = 1; m <= 6; ++m) {
      t.only(4, m, 0.25f);
      const float share = above_lid_share(*t.D, t.J);
      const float c = t.added();
      if (share == 1.0f) {
        ++above;
        EXPECT_EQ(c, 0.0f) << "lid " << lid << " speed class " << m;
      } else {
        ++below;
        EXPECT_EQ(share, 0.0f);
        EXPECT_GT(c, 0.0f) << "lid " << lid << " speed class " << m;
      }
    }
  }
  // The lids were chosen to cut through the plume heights.
  EXPECT_GT(above, 0);
  EXPECT_GT(below, 0);
}

TEST(AboveLidShare, WeightedByTheJointFrequencies) {
  FarStack t;
  t.only(4, 3, 0.3f);
  t.D->FREQ(4, 3, 9) = 0.1f;  // another sector of the same classes counts too
  t.D->FREQ(3, 2, 5) = 0.2f;
  t.D->FREQ(5, 1, 2) = 0.4f;
  t.set_lid(4, 10.0f);     // below the stack itself: class 4 always above
  t.set_lid(3, 10000.0f);  // never reached
  t.D->ICP(5) = 6;         // a stable curve: no lid test at all
  t.set_lid(5, 10.0f);
  EXPECT_FLOAT_EQ(above_lid_share(*t.D, t.J), 0.4f / 1.0f);
  // With class 5 on a neutral curve its low lid counts as well.
  t.D->ICP(5) = 4;
  EXPECT_FLOAT_EQ(above_lid_share(*t.D, t.J), 0.8f);
}

TEST(AboveLidShare, NoFrequencyIsNoShare) {
  FarStack t;
  t.only(4, 3, 0.0f);
  t.set_lid(4, 10.0f);
  EXPECT_EQ(above_lid_share(*t.D, t.J), 0.0f);
}

}  // namespace
}  // namespace zeb
