// The arcs and rays of the area integral: radii, sector averages, sampling
// at boundaries and edges, trapezoid weights, the arc limit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/computing.h"
#include "area/area.h"
#include "tests/area/fixture.h"

namespace zeb::test {
namespace {

// Radii (m) of the arcs from arc index IARC1 up to the farthest allowed,
// MAXARC x DELR, with the step growing by distance band: DELR below 2500 m,
// 2 DELR below 5000 m, 4 DELR beyond.  The entry after the last arc built is
// the first radius left out.
std::vector<double> radii(double DELR, int IARC1, int MAXARC) {
  std::vector<double> r;
  double x = (IARC1 - 1) * DELR;
  for (;;) {
    r.push_back(x);
    x += x < 2500 ? DELR : x < 5000 ? 2 * DELR : 4 * DELR;
    if (x > MAXARC * DELR + 1e-6) break;
  }
  r.push_back(x);
  return r;
}

// The square (I, J) holding the point (x, y), which must lie well away from
// every column and row boundary.
struct Square {
  int I, J;
};
Square square_of(double x, double y) {
  const double fx = x + 0.5 - std::floor(x + 0.5), fy = y + 0.5 - std::floor(y + 0.5);
  EXPECT_GT(std::min(fx, 1 - fx), 0.01) << "ray point too near a column boundary: " << x;
  EXPECT_GT(std::min(fy, 1 - fy), 0.01) << "ray point too near a row boundary: " << y;
  return {static_cast<int>(std::floor(x + 0.5)), static_cast<int>(std::floor(y + 0.5))};
}

// Squares met by the rays of sector N at radius RG (grid units), ray by ray.
std::vector<Square> ray_squares(const Deck& D, int N, double XR, double YR, double RG) {
  std::vector<Square> s;
  for (int j = 1; j <= D.NSUB; ++j) {
    const double a = ray_angle(D, N, j);
    s.push_back(square_of(XR + RG * std::cos(a), YR + RG * std::sin(a)));
  }
  return s;
}

void run_calq(const Deck& D, Computing& R, int IDIR, float XR, float YR, int IARC1, int MAXARC) {
  R.IDIR = IDIR;
  R.XR = XR;
  R.YR = YR;
  R.IARC1 = IARC1;
  R.MAXARC = MAXARC;
  CALQ(D, R, R);
}

// A uniform grid gives every arc the grid's values in every sector, with an
// integer number of subsectors; the radii follow the distance bands and stop
// at the arc that reaches MAXARC.
struct UniformCase {
  int N1636;
  float DINT;
  float DELR;
  int MAXARC;
};

TEST(Calq, UniformRegionGivesTheGridValueOnEveryArc) {
  const UniformCase cases[] = {{16, 4.0f, 100.0f, 150},
                               {36, 2.0f, 150.0f, 100},
                               {16, 20.0f, 70.0f, 180},
                               {36, 3.0f, 100.0f, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "N1636 " << c.N1636 << " DINT " << c.DINT << " DELR " << c.DELR);
    auto D = make_deck(c.N1636, c.DINT, c.DELR);
    for (int J = 1; J <= 50; ++J)
      for (int I = 1; I <= 50; ++I) {
        D->QA(I, J, 1) = 0.25f;
        D->QA(I, J, 2) = 0.125f;
        D->HA(I, J) = 12.0f;
      }
    set_bounds(*D, 50, 50);
    const auto r = radii(c.DELR, 1, c.MAXARC);
    Computing R;
    for (int N = 1; N <= c.N1636; ++N) {
      run_calq(*D, R, N, 25.3f, 24.6f, 1, c.MAXARC);
      ASSERT_EQ(R.NARC, static_cast<int>(r.size()) - 1) << "sector " << N;
      for (int k = 1; k <= R.NARC + 1; ++k) ASSERT_FLOAT_EQ(R.RARC(k), r[k - 1]) << "arc " << k;
      for (int k = 1; k <= R.NARC; ++k) {
        ASSERT_EQ(R.QARC(k, 1), 0.25f) << "sector " << N << " arc " << k;
        ASSERT_EQ(R.QARC(k, 2), 0.125f) << "sector " << N << " arc " << k;
        ASSERT_EQ(R.QARC(k, 3), 12.0f) << "sector " << N << " arc " << k;
      }
      EXPECT_EQ(R.IWARN, 0);
    }
  }
  // The band edges: 100 m steps to 2500 m, then 200 m, then 400 m from 5100.
  const auto r = radii(100, 1, 150);
  EXPECT_EQ(r[25], 2500);
  EXPECT_EQ(r[26], 2700);
  EXPECT_EQ(r[38], 5100);
  EXPECT_EQ(r[39], 5500);
}

// Sampling at the receptor point itself (the radius-0 arc of arc index 1):
// the emission and height are the plain mean of the squares read, with no
// trapezoid weight and no division by DINT.
struct SampleCase {
  float x, y;
  std::vector<Square> squares;  // squares read; none when off the grid
  const char* what;
};

TEST(Calq, RadiusZeroArcSamplesBoundariesCornersAndEdges) {
  auto D = make_deck(16, 4.0f, 100.0f);
  for (int J = 1; J <= 4; ++J)
    for (int I = 1; I <= 4; ++I) {
      D->QA(I, J, 1) = static_cast<float>(I + 10 * J);
      D->QA(I, J, 2) = static_cast<float>(0.5 * (I + 10 * J));
      D->HA(I, J) = static_cast<float>(2 * I + 3 * J);
    }
  set_bounds(*D, 4, 4);
  const SampleCase cases[] = {
      {3.0f, 2.0f, {{3, 2}}, "square centre"},
      {3.3f, 2.2f, {{3, 2}}, "inside a square"},
      {2.5f, 3.0f, {{2, 3}, {3, 3}}, "column boundary"},
      {2.50005f, 3.0f, {{2, 3}, {3, 3}}, "within EPS east of a column boundary"},
      {2.49993f, 3.0f, {{2, 3}, {3, 3}}, "within EPS west of a column boundary"},
      {2.5003f, 3.0f, {{3, 3}}, "just beyond EPS east"},
      {2.4997f, 3.0f, {{2, 3}}, "just beyond EPS west"},
      {3.0f, 1.5f, {{3, 1}, {3, 2}}, "row boundary"},
      {2.5f, 3.5f, {{2, 3}, {3, 3}, {2, 4}, {3, 4}}, "corner"},
      {1.50004f, 2.49996f, {{1, 2}, {2, 2}, {1, 3}, {2, 3}}, "within EPS of a corner"},
      {4.5f, 2.0f, {{4, 2}}, "east edge of column IMAX"},
      {4.50005f, 2.0f, {{4, 2}}, "within EPS beyond the east edge"},
      {4.5f, 3.5f, {{4, 3}, {4, 4}}, "east edge on a row boundary"},
      {2.0f, 4.5f, {{2, 4}}, "north edge of row JMAX"},
      {4.5f, 4.5f, {{4, 4}}, "outer corner of the occupied grid"},
      {0.49995f, 2.0f, {{1, 2}}, "within EPS west of column 1"},
      {0.7f, 2.0f, {{1, 2}}, "west half of column 1"},
      {0.99f, 2.0f, {{1, 2}}, "just west of the centre of column 1"},
      {1.0f, 0.49995f, {{1, 1}}, "within EPS south of row 1"},
      {4.5003f, 2.0f, {}, "beyond the east bound"},
      {0.4997f, 2.0f, {}, "beyond the west bound"},
      {2.0f, 4.5003f, {}, "beyond the north bound"},
      {2.0f, 0.4997f, {}, "beyond the south bound"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Computing R;
    run_calq(*D, R, 3, c.x, c.y, 1, 0);
    ASSERT_EQ(R.NARC, 1);
    EXPECT_EQ(R.RARC(1), 0.0f);
    EXPECT_EQ(R.RARC(2), 100.0f);
    EXPECT_EQ(R.IARC1, 2);
    double q = 0, h = 0;
    for (const auto& s : c.squares) {
      q += s.I + 10 * s.J;
      h += 2 * s.I + 3 * s.J;
    }
    const double n = static_cast<double>(c.squares.size());
    EXPECT_FLOAT_EQ(R.QARC(1, 1), n > 0 ? q / n : 0.0);
    EXPECT_FLOAT_EQ(R.QARC(1, 2), n > 0 ? 0.5 * q / n : 0.0);
    EXPECT_FLOAT_EQ(R.QARC(1, 3), n > 0 ? h / n : 1.0);
  }
}

// One arc 20 grid units north of the receptor, whose rays each land in a
// square of their own.
class CalqFan : public testing::Test {
 protected:
  static constexpr float XR = 20.0f, YR = 10.0f;
  static constexpr int IARC1 = 201;  // radius 200 x DELR = 20 km = 20 squares
  static constexpr double RG = 20.0;
  std::unique_ptr<Deck> D;

  void make(float DINT, int IMAX) {
    D = make_deck(16, DINT, 100.0f);
    set_bounds(*D, IMAX, 40);
  }
  static double q1(const Square& s) { return 1e-6 * (s.I + 0.37 * s.J); }
  void fill() {
    for (int J = 1; J <= 40; ++J)
      for (int I = 1; I <= D->IMAX; ++I) {
        const Square s{I, J};
        D->QA(I, J, 1) = static_cast<float>(q1(s));
        D->QA(I, J, 2) = static_cast<float>(2 * q1(s));
        D->HA(I, J) = static_cast<float>(10 + I);
      }
  }
  Computing calq() {
    Computing R;
    run_calq(*D, R, 1, XR, YR, IARC1, IARC1 - 1);
    EXPECT_EQ(R.NARC, 1);
    EXPECT_EQ(R.RARC(1), 20000.0f);
    return R;
  }
};

TEST_F(CalqFan, FourSubsectorsWeighHalfOneOneOneHalf) {
  make(4.0f, 40);
  fill();
  const auto s = ray_squares(*D, 1, XR, YR, RG);
  ASSERT_EQ(s.size(), 5u);
  for (size_t a = 0; a < s.size(); ++a)
    for (size_t b = a + 1; b < s.size(); ++b) ASSERT_FALSE(s[a].I == s[b].I && s[a].J == s[b].J);
  const Computing R = calq();
  const double sum = 0.5 * q1(s[0]) + q1(s[1]) + q1(s[2]) + q1(s[3]) + 0.5 * q1(s[4]);
  EXPECT_NEAR(R.QARC(1, 1), sum / 4, 1e-6 * sum / 4);
  EXPECT_NEAR(R.QARC(1, 2), 2 * sum / 4, 2e-6 * sum / 4);
  double h = 0;
  for (const auto& q : s) h += 10 + q.I;
  EXPECT_FLOAT_EQ(R.QARC(1, 3), h / 5);
}

TEST_F(CalqFan, FractionalSubsectorsFallShortOfTheEdgeAndDivideByDint) {
  // DINT = 4.5: five rays 5 degrees apart, the last one 2.5 degrees short of
  // the sector's counter-clockwise edge, and the sum divided by 4.5.
  make(4.5f, 40);
  fill();
  EXPECT_EQ(D->NSUB, 5);
  const auto s = ray_squares(*D, 1, XR, YR, RG);
  ASSERT_EQ(s.size(), 5u);
  // The fifth ray at 98.75 degrees, not on the edge at 101.25 degrees.
  EXPECT_EQ(s[4].I, static_cast<int>(std::floor(XR + RG * std::cos(98.75 * M_PI / 180) + 0.5)));
  EXPECT_NE(s[4].I, static_cast<int>(std::floor(XR + RG * std::cos(101.25 * M_PI / 180) + 0.5)));
  const Computing R = calq();
  const double sum = 0.5 * q1(s[0]) + q1(s[1]) + q1(s[2]) + q1(s[3]) + 0.5 * q1(s[4]);
  EXPECT_NEAR(R.QARC(1, 1), sum / 4.5, 1e-6 * sum / 4.5);

  // On a uniform grid the average then falls short of the grid value: 4/4.5.
  for (int J = 1; J <= 40; ++J)
    for (int I = 1; I <= 40; ++I) D->QA(I, J, 1) = 0.25f;
  EXPECT_FLOAT_EQ(calq().QARC(1, 1), 0.25 * 4 / 4.5);
}

TEST_F(CalqFan, RaysOffTheGridCountAsZeroAndEitherPollutantMakesARayEmit) {
  // The first ray lands east of column IMAX = 22 and is skipped; of the
  // others, one meets only pollutant 2 (height 30), one only pollutant 1
  // (height 10), one an empty square, and the last, halved, pollutant 1 at
  // height 20.  The height is the mean over the three emitting rays.
  make(4.0f, 22);
  const auto s = ray_squares(*D, 1, XR, YR, RG);
  ASSERT_GT(XR + RG * std::cos(ray_angle(*D, 1, 1)), 22.5 + 0.01);
  const float a2 = 4e-6f, a3 = 3e-6f, a5 = 5e-6f;
  D->QA(s[1].I, s[1].J, 2) = a2;
  D->HA(s[1].I, s[1].J) = 30.0f;
  D->QA(s[2].I, s[2].J, 1) = a3;
  D->HA(s[2].I, s[2].J) = 10.0f;
  D->QA(s[4].I, s[4].J, 1) = a5;
  D->HA(s[4].I, s[4].J) = 20.0f;
  const Computing R = calq();
  EXPECT_FLOAT_EQ(R.QARC(1, 1), (double(a3) + 0.5 * a5) / 4);
  EXPECT_FLOAT_EQ(R.QARC(1, 2), double(a2) / 4);
  EXPECT_FLOAT_EQ(R.QARC(1, 3), 20.0f);

  // With no emitting ray the arc gets emission 0 and height 1.0.
  D->QA(s[1].I, s[1].J, 2) = 0;
  D->QA(s[2].I, s[2].J, 1) = 0;
  D->QA(s[4].I, s[4].J, 1) = 0;
  const Computing E = calq();
  EXPECT_EQ(E.QARC(1, 1), 0.0f);
  EXPECT_EQ(E.QARC(1, 2), 0.0f);
  EXPECT_EQ(E.QARC(1, 3), 1.0f);
}

// The arc limit: at most 99 arcs, the warning due once per receptor with the
// radius of the first arc left out.
TEST(Calq, ArcLimitKeepsNinetyNineArcsAndWarnsOncePerReceptor) {
  auto D = make_deck(16, 2.0f, 100.0f);
  for (int J = 1; J <= 50; ++J)
    for (int I = 1; I <= 50; ++I) D->QA(I, J, 1) = 1e-6f;
  set_bounds(*D, 50, 50);

  Computing R;
  run_calq(*D, R, 4, 25.0f, 25.0f, 1, 400);
  const auto r = radii(100, 1, 400);
  EXPECT_EQ(R.NARC, 99);
  for (int k = 1; k <= 100; ++k) ASSERT_FLOAT_EQ(R.RARC(k), r[k - 1]) << "arc " << k;
  EXPECT_EQ(R.RARC(99), 29100.0f);
  EXPECT_EQ(R.RARC(100), 29500.0f);
  EXPECT_EQ(R.IWARN, 1);
  EXPECT_EQ(R.WARNKM, 29.5f);
  EXPECT_EQ(R.QARC(1, 1), 1e-6f);  // the arcs built stand

  // Another sector of the same receptor, starting farther out: its own
  // arcs and first radius left out, but the warning value stays.
  run_calq(*D, R, 9, 25.0f, 25.0f, 5, 400);
  const auto r5 = radii(100, 5, 400);
  EXPECT_EQ(R.NARC, 99);
  EXPECT_EQ(R.RARC(1), 400.0f);
  EXPECT_FLOAT_EQ(R.RARC(100), r5[99]);
  EXPECT_EQ(R.RARC(100), 31100.0f);
  EXPECT_EQ(R.IWARN, 1);
  EXPECT_EQ(R.WARNKM, 29.5f);
}

TEST(Calq, ExactlyNinetyNineArcsIsNoLimit) {
  auto D = make_deck(16, 2.0f, 100.0f);
  set_bounds(*D, 50, 50);
  // Arc 99 has index 292; the next index, 296, is built only when MAXARC
  // is 295 or more, and then it is the 100th arc.
  for (int MAXARC : {294, 295}) {
    Computing R;
    run_calq(*D, R, 1, 25.0f, 25.0f, 1, MAXARC);
    EXPECT_EQ(R.NARC, 99) << MAXARC;
    EXPECT_EQ(R.RARC(100), 29500.0f) << MAXARC;
    EXPECT_EQ(R.IWARN, MAXARC == 295 ? 1 : 0) << MAXARC;
    EXPECT_EQ(R.WARNKM, MAXARC == 295 ? 29.5f : 0.0f) << MAXARC;
  }
}

}  // namespace
}  // namespace zeb::test
