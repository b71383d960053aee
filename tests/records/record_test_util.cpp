/*
 * Builds, compares and prints test items, whose kind decides which one value field counts.
 */
#include "tests/records/record_test_util.h"

#include <cstring>
#include <sstream>

namespace zeb::rec::test {

V V::real_bits(uint32_t bits) {
  V v;
  v.kind = Kind::Real;
  std::memcpy(&v.f, &bits, 4);
  return v;
}

bool V::operator==(const V& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Int: return i == o.i;
    // Bits are compared, so 0.0 differs from -0.0 and a NaN equals itself.
    case Kind::Real: return std::memcmp(&f, &o.f, 4) == 0;
    case Kind::Text: return t == o.t;
  }
  return false;
}

std::string show(const V& v) {
  std::ostringstream s;
  switch (v.kind) {
    case Kind::Int: s << "int " << v.i; break;
    case Kind::Real:
      // Nine significant digits tell any two finite floats apart.
      s.precision(9);
      s << "real " << v.f;
      break;
    case Kind::Text: s << "text '" << v.t.view() << "'"; break;
  }
  return s.str();
}

}  // namespace zeb::rec::test
