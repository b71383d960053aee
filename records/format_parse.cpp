// Parsing a record template into edit operations.  Blanks and tabs outside
// text are not significant; letters may be of either case; interpretation
// ends at the parenthesis that closes the first one.
#include <cctype>
#include <string>

#include "records/errors.h"
#include "records/format.h"
#include "records/limits.h"

namespace zeb::rec {

namespace {

// Turns template text into a flat list of operations in one left-to-right pass, with no recursion
// for groups. parse reads an optional number, looks at the next letter and calls the helper for
// that descriptor, which appends its operation; arrays indexed by depth remember each open group
// and its step count. All helpers share the position p, and the lookahead moves it past blanks,
// while quoted and counted texts read the characters directly. An error does not return: it is
// raised with the column where it was found.
struct Parser {
  State& st;
  std::string_view s;
  Format& F;
  size_t p = 0;

  // Offsets count from 0 and reported columns from 1.
  [[noreturn]] void bad(size_t at, const std::string& why) {
    raise(st, Err::Template, "column " + std::to_string(at + 1) + " of the template: " + why);
  }
  [[noreturn]] void too_big(size_t at, const std::string& why) {
    raise(st, Err::Limit, "column " + std::to_string(at + 1) + " of the template: " + why);
  }

  void skip() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
  }
  // The next significant character in upper case, -1 at the end.
  int peek() {
    // Because blanks are skipped in p itself, s[p] is the character just peeked, and callers can
    // step over it with a single ++p.
    skip();
    return p < s.size() ? std::toupper(static_cast<unsigned char>(s[p])) : -1;
  }
  bool digit_next() {
    int c = peek();
    return c >= '0' && c <= '9';
  }
  // An unsigned number; blanks between its digits are not significant.
  int32_t number() {
    size_t at = p;
    // The limit is tested after each digit, so a long run of digits stops before the 64-bit value
    // can overflow. "1 0X" reads as 10X.
    int64_t v = 0;
    while (digit_next()) {
      v = v * 10 + (s[p] - '0');
      if (v > NUMMAX) too_big(at, "the number is larger than " + std::to_string(NUMMAX));
      ++p;
    }
    return static_cast<int32_t>(v);
  }
  int32_t needed_number(const char* what) {
    if (!digit_next()) bad(p, std::string("a number is missing: ") + what);
    return number();
  }

  void add(Op op) { F.ops.push_back(op); }

  // Called with p just past the letter, which arrives in upper case; at marks where the repeat
  // count or the letter began.
  void data(int c, int32_t rep, size_t at) {
    Op op;
    switch (c) {
      case 'I': op.code = Code::I; break;
      case 'F': op.code = Code::F; break;
      case 'E': op.code = Code::E; break;
      case 'D': op.code = Code::D; break;
      case 'G': op.code = Code::G; break;
      case 'L': op.code = Code::L; break;
      case 'A': op.code = Code::A; break;
      default: op.code = Code::Z; break;
    }
    if (rep == 0) bad(at, "a repeat count must be at least 1");
    op.rep = rep;
    const std::string name(1, static_cast<char>(c));
    if (c == 'A') {
      if (digit_next()) {
        op.has_w = true;
        op.w = number();
      } else {
        // A without a width takes the 4 characters of one item, and has_w stays false so that
        // describe does not show a width nobody wrote.
        op.w = 4;
      }
    } else {
      op.w = needed_number((name + " needs a width").c_str());
    }
    if (op.w == 0) bad(at, "the width of " + name + " must be at least 1");
    if (c == 'F' || c == 'E' || c == 'D' || c == 'G') {
      // The point and its digits are required here, though the digits may be 0, as in F5.0.
      if (peek() != '.')
        bad(p, name + std::to_string(op.w) + " needs a point and digits (" + name +
                   std::to_string(op.w) + ".d)");
      ++p;
      op.d = needed_number("digits after the point");
      // An E directly after Ew.d or Gw.d is taken as the exponent part, so a comma matters there:
      // "E12.6E10.2" reads 10 as exponent digits and then stops at the point. After F or D, an E
      // starts a new descriptor.
      if ((c == 'E' || c == 'G') && peek() == 'E') {
        ++p;
        op.e = needed_number("exponent digits after E");
        if (op.e == 0) bad(p, "the exponent needs at least one digit");
      }
    } else if ((c == 'I' || c == 'Z') && peek() == '.') {
      ++p;
      op.m = needed_number("minimum digits after the point");
    }
    add(op);
  }

  void text(int32_t rep, size_t at) {
    ++p;  // the opening apostrophe
    Op op;
    op.code = Code::Text;
    op.rep = rep;
    // An offset is stored and not a pointer, since lits may move as it grows.
    op.text = static_cast<int32_t>(F.lits.size());
    for (;;) {
      if (p >= s.size()) bad(at, "the quoted text has no closing apostrophe");
      if (s[p] == '\'') {
        // Two apostrophes in a row stand for one character of the text, so 'don''t' stores don't.
        if (p + 1 < s.size() && s[p + 1] == '\'') {
          F.lits += '\'';
          p += 2;
          continue;
        }
        ++p;
        break;
      }
      F.lits += s[p++];
    }
    op.len = static_cast<int32_t>(F.lits.size()) - op.text;
    if (rep == 0) bad(at, "a repeat count must be at least 1");
    add(op);
  }

  void hollerith(int32_t n, size_t at) {
    ++p;  // the H
    if (n == 0) bad(at, "H needs a count of characters");
    // The count covers every following character as it stands, blanks and parentheses included, so
    // 3H(a) takes "(a)" and none of it is parsed.
    if (p + static_cast<size_t>(n) > s.size())
      bad(at, std::to_string(n) + "H needs " + std::to_string(n) + " characters after it");
    Op op;
    op.code = Code::Text;
    op.text = static_cast<int32_t>(F.lits.size());
    op.len = n;
    F.lits.append(s.substr(p, static_cast<size_t>(n)));
    p += static_cast<size_t>(n);
    // The number was the length of the text, so the repeat count keeps its default of 1.
    add(op);
  }

  void positioning(int c, bool counted, int32_t n, size_t at) {
    Op op;
    ++p;
    if (c == 'X') {
      if (!counted) bad(at, "X needs a count of positions (nX)");
      op.code = Code::X;
      op.w = n;
    } else {
      if (counted) bad(at, "a number cannot stand before T");
      // T alone must be followed by a number, so an L or R here can only belong to TL or TR.
      int c2 = peek();
      if (c2 == 'L' || c2 == 'R') {
        ++p;
        op.code = c2 == 'L' ? Code::TL : Code::TR;
      } else {
        op.code = Code::T;
      }
      op.w = needed_number("T, TL and TR need a position or count");
    }
    if (op.w == 0) bad(at, "a position or count must be at least 1");
    add(op);
  }

  void parse() {
    // The Format may hold an earlier parse, as the cache's spare one does, so its lists are
    // emptied first.
    F.ops.clear();
    F.lits.clear();
    F.rev = 1;
    int32_t depth = 0;
    // The innermost open group is at index depth - 1 in both arrays.
    int32_t open[DEPTHMAX + 1];
    int64_t steps[DEPTHMAX + 1];  // edit steps of each open group, one pass
    // A repeated descriptor counts once per repeat: 3I5 adds three steps, while 3X is a single
    // move and adds one.
    auto count = [&](int64_t n) {
      steps[depth - 1] += n;
      if (steps[depth - 1] > STEPMAX)
        too_big(p, "the template repeats more than " + std::to_string(STEPMAX) + " edit steps");
    };
    if (peek() != '(') bad(p, "a template must begin with \"(\"");
    ++p;
    // A default Op is already an opening parenthesis with a repeat count of 1.
    add(Op{});
    open[0] = 0;
    steps[0] = 0;
    depth = 1;
    for (;;) {
      int c = peek();
      size_t at = p;
      if (c < 0) bad(at, "the template ends before its closing \")\"");
      // Commas are skipped wherever a descriptor could begin, so they may be left out or doubled.
      if (c == ',') {
        ++p;
        continue;
      }
      if (c == ')') {
        ++p;
        Op op;
        op.code = Code::Close;
        op.link = open[depth - 1];
        // The two parentheses point at each other. The opening one can be linked only now, when
        // the index of its partner is known.
        F.ops[static_cast<size_t>(op.link)].link = static_cast<int32_t>(F.ops.size());
        // A group costs its own steps times its repeat count, plus one for the group itself. In
        // "(2(I5,3X))" the inner group has 2 steps and adds 2 * 2 + 1 = 5 to the outer one.
        const int64_t inner = steps[depth - 1] * F.ops[static_cast<size_t>(op.link)].rep + 1;
        add(op);
        --depth;
        // The first parenthesis has been closed, so whatever follows in the text is not looked at.
        if (depth == 0) break;
        steps[depth - 1] += inner;
        if (steps[depth - 1] > STEPMAX)
          too_big(at, "the template repeats more than " + std::to_string(STEPMAX) + " edit steps");
        continue;
      }
      if (c == '+' || c == '-') {
        ++p;
        if (!digit_next()) bad(at, "a sign must be followed by a scale factor (kP)");
        // A signed number can only be a scale factor, so the sign is settled here and "-2P" stores
        // w = -2.
        int32_t k = number();
        if (peek() != 'P') bad(at, "a signed number must be a scale factor (kP)");
        ++p;
        Op op;
        op.code = Code::P;
        op.w = c == '-' ? -k : k;
        add(op);
        count(1);
        continue;
      }
      bool counted = false;
      int32_t n = 1;
      // What the number means depends on the letter after it: a repeat in 3I5, a distance in 3X, a
      // length in 3Habc, a scale factor in 3P. Zero is therefore accepted here and refused case by
      // case, since 0P is valid.
      if (c >= '0' && c <= '9') {
        counted = true;
        n = number();
        c = peek();
        if (c < 0) bad(at, "the template ends after a number");
      }
      switch (c) {
        case 'P': {
          if (!counted) bad(at, "P needs a scale factor before it (kP)");
          ++p;
          Op op;
          op.code = Code::P;
          op.w = n;
          add(op);
          count(1);
          break;
        }
        case 'X':
        case 'T':
          positioning(c, counted, n, at);
          count(1);
          break;
        case 'H':
          if (!counted) bad(at, "H needs a count of characters before it (nH)");
          hollerith(n, at);
          count(1);
          break;
        case '\'':
          text(n, at);
          count(n);
          break;
        case '(': {
          if (n == 0) bad(at, "a repeat count must be at least 1");
          if (depth >= DEPTHMAX)
            too_big(at, "groups are nested more than " + std::to_string(DEPTHMAX) + " deep");
          ++p;
          // Each group opened directly inside the outermost one replaces the last, so the final
          // one stays. In "(I5,2(F6.1),3(A4))" rev ends as 5, the index of the second group's
          // opening.
          if (depth == 1) F.rev = static_cast<int32_t>(F.ops.size());
          Op op;
          op.code = Code::Open;
          op.rep = n;
          open[depth] = static_cast<int32_t>(F.ops.size());
          steps[depth] = 0;
          add(op);
          ++depth;
          break;
        }
        case '/': {
          if (n == 0) bad(at, "a repeat count must be at least 1");
          ++p;
          Op op;
          op.code = Code::Slash;
          op.rep = n;
          add(op);
          count(n);
          break;
        }
        case ':':
        case 'S':
        case 'B': {
          if (counted) bad(at, std::string("a number cannot stand before ") + static_cast<char>(c));
          ++p;
          Op op;
          if (c == ':') {
            op.code = Code::Colon;
          } else if (c == 'S') {
            int c2 = peek();
            // P needs a number before it and S has no other suffix, so a letter P or S right after
            // S belongs to it.
            op.code = c2 == 'P' ? Code::SP : c2 == 'S' ? Code::SS : Code::S;
            if (op.code != Code::S) ++p;
          } else {
            int c2 = peek();
            if (c2 != 'N' && c2 != 'Z') bad(at, "B must be BN or BZ");
            ++p;
            op.code = c2 == 'N' ? Code::BN : Code::BZ;
          }
          add(op);
          count(1);
          break;
        }
        case 'I':
        case 'F':
        case 'E':
        case 'D':
        case 'G':
        case 'L':
        case 'A':
        case 'Z':
          ++p;
          data(c, n, at);
          count(n);
          break;
        default:
          if (c == '"') bad(p, "only the apostrophe delimits text");
          // Named at the offending character, after any number before it.
          bad(p, "\"" + shown(std::string(1, s[p])) + "\" is not an edit descriptor");
      }
    }
    // p is just past the closing parenthesis, so "(I5) x" gives 4.
    F.used = static_cast<int32_t>(p);
  }
};

}  // namespace

// The parser reads the copy in out.src, so the caller's text need not outlive the call.
void parse_format(State& st, std::string_view text, Format& out) {
  out.src.assign(text);
  Parser P{st, std::string_view(out.src), out};
  P.parse();
}

std::string describe(const Op& op) {
  std::string s;
  auto num = [&](int32_t v) { s += std::to_string(v); };
  // Repeats are shown for data descriptors and slashes only; a group or a text is named without
  // its count.
  if (op.rep > 1 && (is_data(op.code) || op.code == Code::Slash)) num(op.rep);
  switch (op.code) {
    case Code::I: s += 'I'; break;
    case Code::F: s += 'F'; break;
    case Code::E: s += 'E'; break;
    case Code::D: s += 'D'; break;
    case Code::G: s += 'G'; break;
    case Code::L: s += 'L'; break;
    case Code::A: s += 'A'; break;
    case Code::Z: s += 'Z'; break;
    case Code::X:
      num(op.w);
      s += 'X';
      return s;
    case Code::T:
      s += 'T';
      num(op.w);
      return s;
    case Code::TL:
      s += "TL";
      num(op.w);
      return s;
    case Code::TR:
      s += "TR";
      num(op.w);
      return s;
    case Code::Slash: s += '/'; return s;
    case Code::Colon: return ":";
    case Code::S: return "S";
    case Code::SP: return "SP";
    case Code::SS: return "SS";
    case Code::BN: return "BN";
    case Code::BZ: return "BZ";
    case Code::P:
      num(op.w);
      s += 'P';
      return s;
    case Code::Text: return "text";
    case Code::Open: return "(";
    case Code::Close: return ")";
  }
  // Only data descriptors get this far, the other codes having returned above. An F with rep 3, w
  // 10 and d 2 comes out as "3F10.2".
  if (op.code != Code::A || op.has_w) num(op.w);
  if (op.code == Code::F || op.code == Code::E || op.code == Code::D || op.code == Code::G) {
    s += '.';
    num(op.d);
    if (op.e > 0) {
      s += 'E';
      num(op.e);
    }
  }
  // The test admits 0 because Iw.0 differs from Iw, which holds -1 here.
  if (op.m >= 0) {
    s += '.';
    num(op.m);
  }
  return s;
}

}  // namespace zeb::rec
