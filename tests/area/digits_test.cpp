// The digits of the area model: every stored value rounded to a float, every
// formula carried in extended precision.  The expected bits come from a
// separate calculation of the same small deck in Fortran with REAL(4) storage
// and REAL(10) arithmetic (digits_ref.f90 next to this file); a version that
// computed in single precision would miss the last digits of several values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/support/computing.h"
#include "area/area.h"
#include "tests/area/fixture.h"

namespace zeb::test {
namespace {

uint32_t bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// CONA(1..2), STABA(1,1..6), STABA(2,1..6), ROSEA(1..16,1), ROSEA(1..16,2).
constexpr uint32_t EXPECTED[2][46] = {
    {0x41B609A9u, 0x4157BDD0u, 0x404C06F3u, 0x4084A76Cu, 0x404DB2E1u, 0x401A57D2u, 0x40976F27u,
     0x40A20748u, 0x3FF11C77u, 0x4025452Au, 0x3FEF52D3u, 0x3FBEDEC2u, 0x4030452Du, 0x4039C5F4u,
     0x3FD64047u, 0x3F817866u, 0x3FE3CF7Fu, 0x3FE25DDBu, 0x3FDCD2D9u, 0x3FD1354Au, 0x3FBCB204u,
     0x3F93703Fu, 0x3F92A78Au, 0x3F8E378Eu, 0x3F807CCCu, 0x3F6FE58Fu, 0x3FAC7728u, 0x3FCD45B6u,
     0x3FE41C1Fu, 0x3FCD629Bu, 0x3F461C54u, 0x3F55E0D8u, 0x3F4198ABu, 0x3F3DC6F2u, 0x3F28CF11u,
     0x3F6B939Bu, 0x3FA0DBE2u, 0x3F8764BAu, 0x3F4EF433u, 0x3F4B4C27u, 0x3F48ED9Eu, 0x3F22DA0Au,
     0x3F4B92ECu, 0x3F7C18A8u, 0x3F887654u, 0x3F1CFC3Du},
    {0x419EEB4Au, 0x415AEE25u, 0x4033B959u, 0x40616991u, 0x4032225Eu, 0x4005D2BBu, 0x4085FEC3u,
     0x408F2257u, 0x3FF3A7ADu, 0x401D3147u, 0x3FF9F5DFu, 0x3FB417DFu, 0x40383BBDu, 0x404570D8u,
     0x3FD1EE3Du, 0x3FC0CDBBu, 0x3FECDC05u, 0x3FCB298Eu, 0x3FAB7B28u, 0x3FB36790u, 0x3F7FD55Au,
     0x3F32C11Cu, 0x3F4A4104u, 0x3F4C8099u, 0x3F690118u, 0x3F8223ECu, 0x3F6E116Bu, 0x3F9879A5u,
     0x3FCDD5FCu, 0x3FCC6762u, 0x3F927F25u, 0x3F747395u, 0x3FBF7317u, 0x3F8B6CDAu, 0x3F956B1Fu,
     0x3FA4AF27u, 0x3F8901ADu, 0x3F3064C3u, 0x3F024DCFu, 0x3E8BA6FDu, 0x3EA3F4E5u, 0x3E947DCDu,
     0x3EFA4AA8u, 0x3F4C20C9u, 0x3F8B2C72u, 0x3F828D24u},
};

TEST(AreaDigits, SmallDeckMatchesAnExtendedPrecisionCalculation) {
  // Sixteen sectors of five subsectors, 250 m radial increments on 500 m
  // squares, an 8 x 6 grid with some empty squares and some squares of one
  // pollutant only, and frequencies with zeros among them.
  auto D = make_deck(16, 5.0f, 250.0f, 500.0f, 1.0f);
  for (int J = 1; J <= 6; ++J)
    for (int I = 1; I <= 8; ++I) {
      D->QA(I, J, 1) = static_cast<float>(I + 2 * J) * 1.3E-7f;
      D->QA(I, J, 2) = static_cast<float>(3 * I + J) * 0.7E-7f;
      if ((I + J) % 3 == 0) D->QA(I, J, 2) = 0;
      if ((I * J) % 4 == 1) D->QA(I, J, 1) = 0;
      D->HA(I, J) = static_cast<float>(5 + I) + 0.5f * static_cast<float>(J);
    }
  for (auto [I, J] : {std::pair{2, 2}, std::pair{7, 5}}) {
    D->QA(I, J, 1) = D->QA(I, J, 2) = 0;
    D->HA(I, J) = 1.0f;
  }
  set_bounds(*D, 8, 6);
  set_meteorology(*D, 0.7f, 3.0f, 999999.0f);
  D->RCEPTZ = 1.8f;
  D->YD = 0.9f;
  D->YN = 1.2f;
  const float XVA[6] = {0.0f, 100.0f, 0.0f, 350.0f, 0.0f, 20.0f};
  for (int L = 1; L <= 6; ++L) D->XVA(L) = XVA[L - 1];
  for (int N = 1; N <= 16; ++N)
    for (int m = 1; m <= 6; ++m)
      for (int L = 1; L <= 6; ++L)
        D->FREQ(L, m, N) = static_cast<float>((L * 7 + m * 3 + N * 5) % 11) * 0.001f;

  // One receptor inside a square, one on a corner of four squares.
  const float XR[2] = {4.3f, 4.5f}, YR[2] = {3.7f, 2.5f};
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(testing::Message() << "receptor " << r + 1);
    Computing R;
    R.XR = XR[r];
    R.YR = YR[r];
    R.MAXARC = 40;
    for (int N = 1; N <= 16; ++N) {
      R.IDIR = N;
      R.IARC1 = 1;
      CALQ(*D, R, R);
      AREA(*D, R, R);
    }
    const uint32_t* e = EXPECTED[r];
    for (int p = 1; p <= 2; ++p) EXPECT_EQ(bits(R.CONA(p)), e[p - 1]) << "CONA " << p;
    for (int p = 1; p <= 2; ++p)
      for (int L = 1; L <= 6; ++L)
        EXPECT_EQ(bits(R.STABA(p, L)), e[2 + 6 * (p - 1) + L - 1]) << "STABA " << p << " " << L;
    for (int p = 1; p <= 2; ++p)
      for (int N = 1; N <= 16; ++N)
        EXPECT_EQ(bits(R.ROSEA(N, p)), e[14 + 16 * (p - 1) + N - 1]) << "ROSEA " << N << " " << p;
  }
}

}  // namespace
}  // namespace zeb::test
