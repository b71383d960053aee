// A record template parsed into a list of edit operations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zeb::rec {

enum class Code : uint8_t {
  Open,
  Close,  // parenthesised group (the outermost one included)
  I,
  F,
  E,
  D,
  G,
  L,
  A,
  Z,  // data descriptors
  Text,
  X,
  T,
  TL,
  TR,
  Slash,
  Colon,
  S,
  SP,
  SS,
  BN,
  BZ,
  P,
};

inline bool is_data(Code c) { return c >= Code::I && c <= Code::Z; }

struct Op {
  Code code = Code::Open;
  bool has_w = false;  // A with an explicit width
  int32_t rep = 1;     // repeat count of a group, a data descriptor, "/" or text
  int32_t w = 0;       // width; the count of X, T, TL, TR; k of P
  int32_t d = 0;       // digits after the point
  int32_t e = 0;       // exponent digits of Ew.dEe / Gw.dEe, 0 when not given
  int32_t m = -1;      // minimum digits of Iw.m / Zw.m, -1 when not given
  int32_t link = 0;    // Open: index of the matching Close; Close: of the Open
  int32_t text = 0;    // Text: offset and length in Format::lits
  int32_t len = 0;
};

struct Format {
  std::string src;      // the template text as given
  std::string lits;     // the characters of quoted and H texts
  std::vector<Op> ops;  // ops[0] opens the template, ops.back() closes it
  int32_t rev = 1;      // where reversion resumes: the last first-level group, or 1
  int32_t used = 0;     // characters of src up to the closing ")"
};

struct State;

// Parses a template; a bad one is a run-time error.
void parse_format(State& s, std::string_view text, Format& out);

// "F10.2", "1X", "E12.6E2": one operation as it would be written.
std::string describe(const Op& op);

}  // namespace zeb::rec
