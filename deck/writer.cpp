// The deck writer: fields that read back as the values written.
#include "deck/writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

namespace zeb::deck_writer {

using rec::notation::Placed;

namespace {

// The value times 10^shift, with a point and no exponent.
std::string positional(const Digits& d, int32_t shift, bool lead_zero) {
  std::string sign = d.neg ? "-" : "";
  if (d.digits.empty()) return sign + "0.";
  const int64_t e = int64_t{d.exp} + shift;
  const std::string& ds = d.digits;
  const int64_t n = static_cast<int64_t>(ds.size());
  if (e <= 0) return sign + (lead_zero ? "0" : "") + "." + std::string(-e, '0') + ds;
  if (e >= n) return sign + ds + std::string(e - n, '0') + ".";
  return sign + ds.substr(0, e) + "." + ds.substr(e);
}

std::string scientific(const Digits& d, bool letter, bool point_first) {
  std::string sign = d.neg ? "-" : "";
  if (d.digits.empty()) return sign + "0.";
  std::string mant;
  int32_t ex = 0;
  if (point_first) {
    mant = "." + d.digits;
    ex = d.exp;
  } else {
    mant = d.digits.substr(0, 1) + "." + d.digits.substr(1);
    ex = d.exp - 1;
  }
  char e[16];
  std::snprintf(e, sizeof e, letter ? "E%d" : "%+d", ex);
  return sign + mant + e;
}

std::string named(std::span<const std::string> names, int32_t item, const std::string& why) {
  if (item >= 1 && static_cast<size_t>(item) <= names.size())
    return names[static_cast<size_t>(item) - 1] + ": " + why;
  return why;
}

std::string text_of(const Value& v) {
  if (v.kind == Kind::Int) return std::to_string(v.i);
  return std::string(v.t.view());
}

}  // namespace

std::vector<std::string> real_texts(float x, int32_t scale) {
  if (!std::isfinite(x)) throw CardProblem("not a finite number");
  const Digits d = shortest_digits(x);
  std::vector<std::string> out;
  for (std::string t :
       {positional(d, scale, true), positional(d, scale, false), scientific(d, true, false),
        scientific(d, true, true), scientific(d, false, false), scientific(d, false, true)}) {
    bool seen = false;
    for (const std::string& o : out) seen = seen || o == t;
    if (!seen) out.push_back(std::move(t));
  }
  return out;
}

namespace {
// The first of the shortest of texts[0..n).
const std::string& shortest_of(const std::vector<std::string>& texts, size_t n) {
  size_t best = 0;
  for (size_t i = 1; i < n && i < texts.size(); ++i)
    if (texts[i].size() < texts[best].size()) best = i;
  return texts[best];
}
}  // namespace

std::string free_real_text(float x) {
  const std::vector<std::string> texts = real_texts(x);
  const std::string& pos = texts[0];
  const std::string& best = shortest_of(texts, 4);
  return pos.size() <= best.size() + 3 ? pos : best;
}

std::string json_number(float x) {
  if (!std::isfinite(x)) throw CardProblem("not a finite number");
  const Digits d = shortest_digits(x);
  if (d.digits.empty()) return d.neg ? "-0.0" : "0.0";
  if (d.exp >= -5 && d.exp <= 9) {
    std::string t = positional(d, 0, true);
    if (t.back() == '.') t += '0';
    return t;
  }
  std::string t = scientific(d, true, false);
  const size_t at = t.find(".E");
  if (at != std::string::npos) t.insert(at + 1, "0");
  return t;
}

std::string field_text(const Value& v, const Placed& at) {
  const int32_t w = at.width;
  char code = at.letter;
  if (code == 'G') code = v.kind == Kind::Int ? 'I' : v.kind == Kind::Text ? 'A' : 'F';
  // A text is written only under A (or G); a number never under A.
  if ((v.kind == Kind::Text) != (code == 'A'))
    throw CardProblem(std::string(v.kind == Kind::Text ? "a text" : "a number") +
                      " is not written under " + at.descriptor);
  std::string t;
  if (code == 'Z') {
    uint32_t bits = 0;
    if (v.kind == Kind::Real)
      std::memcpy(&bits, &v.f, 4);
    else
      std::memcpy(&bits, &v.i, 4);
    char b[16];
    std::snprintf(b, sizeof b, "%X", bits);
    t = b;
  } else if (code == 'L') {
    if (v.i != 0 && v.i != 1) throw CardProblem(at.descriptor + " holds only 1 (T) or 0 (F)");
    t = v.i != 0 ? "T" : "F";
  } else if (code == 'I') {
    t = std::to_string(v.i);
  } else if (code == 'A') {
    t = std::string(v.t.view());
    // A field of four columns or more is read from its rightmost four, so
    // the text stands at its right; a narrower one gives its w characters
    // and blanks after them.
    if (static_cast<int32_t>(t.size()) <= w)
      return std::string(static_cast<size_t>(w) - t.size(), ' ') + t;
    if (t.find_first_not_of(' ', static_cast<size_t>(w)) != std::string::npos)
      throw CardProblem("\"" + t + "\" does not fit in " + at.descriptor);
    t.resize(static_cast<size_t>(w));
    return t;
  } else if (std::isfinite(v.f) &&
             static_cast<int32_t>((t = positional(shortest_digits(v.f), at.scale, true)).size()) <=
                 w) {
    // The first text of real_texts fits: the one the search below takes.
  } else {
    std::vector<std::string> texts = real_texts(v.f, at.scale);
    const size_t shown = texts.size();
    // Last of all, the digits without a point, which the field reads with
    // its d implied decimals ("999999" under F6.0).
    const std::string implied = positional(shortest_digits(v.f), at.decimals + at.scale, true);
    if (implied.back() == '.') texts.push_back(implied.substr(0, implied.size() - 1));
    const std::string* fit = nullptr;
    for (const std::string& c : texts)
      if (static_cast<int32_t>(c.size()) <= w) {
        fit = &c;
        break;
      }
    if (fit == nullptr) {
      size_t need = texts[0].size();
      for (size_t i = 0; i < shown; ++i) need = std::min(need, texts[i].size());
      throw CardProblem(texts[0] + " does not fit in " + at.descriptor + " (" + std::to_string(w) +
                        " columns), it needs " + std::to_string(need));
    }
    t = *fit;
  }
  if (static_cast<int32_t>(t.size()) > w)
    throw CardProblem(t + " does not fit in " + at.descriptor + " (" + std::to_string(w) +
                      " columns)");
  return std::string(static_cast<size_t>(w) - t.size(), ' ') + t;
}

int32_t records_of(std::string_view fmt, std::span<const Kind> kinds) {
  int32_t n = 1;
  rec::notation::layout(fmt, kinds, &n);
  return n;
}

namespace {

// The records of one statement whose fields are laid out: each record as
// wide as its last field written, trailing blanks removed.
// The texts of real values already written in each field of a layout, by
// the value's bits: the rows of a block repeat many values (zeros above
// all), and a field's text depends on its value and the field alone.
using FieldTexts = std::vector<std::unordered_map<uint32_t, std::string>>;

std::vector<std::string> assemble(const std::vector<Placed>& fields, int32_t nrec,
                                  std::span<const Value> values, std::span<const std::string> names,
                                  FieldTexts* known = nullptr) {
  std::vector<std::string> lines(static_cast<size_t>(nrec));
  std::vector<std::string> marks(static_cast<size_t>(nrec));  // 1 where a column is written
  for (size_t j = 0; j < fields.size(); ++j) {
    const Placed& p = fields[j];
    const Value& v = values[static_cast<size_t>(p.item) - 1];
    std::string text;
    uint32_t bits = 0;
    std::memcpy(&bits, &v.f, 4);
    const bool cached = known != nullptr && v.kind == Kind::Real;
    auto at =
        cached ? (*known)[j].find(bits) : std::unordered_map<uint32_t, std::string>::iterator{};
    if (cached && at != (*known)[j].end()) {
      text = at->second;
    } else {
      try {
        text = field_text(v, p);
      } catch (const CardProblem& e) {
        throw CardProblem(named(names, p.item, e.what()));
      }
      if (cached) (*known)[j].emplace(bits, text);
    }
    std::string& line = lines[static_cast<size_t>(p.record) - 1];
    std::string& mark = marks[static_cast<size_t>(p.record) - 1];
    const size_t first = static_cast<size_t>(p.column - 1);
    if (line.size() < first + text.size()) {
      line.resize(first + text.size(), ' ');
      mark.resize(first + text.size(), 0);
    }
    for (size_t i = 0; i < text.size(); ++i) {
      const size_t col = first + i;
      if (mark[col] != 0 && line[col] != text[i])
        throw CardProblem(named(names, p.item,
                                "the template reads column " + std::to_string(col + 1) +
                                    " for two items that differ there"));
      // A record that begins with control-Z ends the deck where it stands.
      if (col == 0 && text[i] == '\x1a')
        throw CardProblem(
            named(names, p.item, "a control-Z in column 1 would end the deck at this record"));
      line[col] = text[i];
      mark[col] = 1;
    }
  }
  for (std::string& line : lines)
    while (!line.empty() && line.back() == ' ') line.pop_back();
  return lines;
}

std::vector<Kind> kinds_of_values(std::span<const Value> values) {
  std::vector<Kind> kinds;
  kinds.reserve(values.size());
  for (const Value& v : values) kinds.push_back(v.kind);
  return kinds;
}

}  // namespace

std::vector<std::string> write_card(std::string_view fmt, std::span<const Value> values,
                                    std::span<const std::string> names) {
  const std::vector<Kind> kinds = kinds_of_values(values);
  int32_t nrec = 1;
  const std::vector<Placed> fields = rec::notation::layout(fmt, kinds, &nrec);
  return assemble(fields, nrec, values, names);
}

std::vector<std::string> write_rows(std::string_view fmt, std::span<const Kind> kinds,
                                    const std::vector<std::vector<Value>>& rows,
                                    std::vector<RowProblem>& problems, bool first_only) {
  int32_t nrec = 1;
  const std::vector<Placed> fields = rec::notation::layout(fmt, kinds, &nrec);
  std::vector<std::string> out;
  out.reserve(rows.size() * static_cast<size_t>(nrec));
  FieldTexts known(fields.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::vector<Value>& row = rows[r];
    bool same = row.size() == kinds.size();
    for (size_t i = 0; same && i < row.size(); ++i) same = row[i].kind == kinds[i];
    if (!same) throw CardProblem("a row of other kinds than the template's items");
    try {
      for (std::string& line : assemble(fields, nrec, row, {}, &known))
        out.push_back(std::move(line));
    } catch (const CardProblem& e) {
      problems.push_back({r, e.what()});
      if (first_only) break;
    }
  }
  return out;
}

std::vector<std::string> free_card(std::span<const Value> values, int32_t width) {
  std::vector<std::string> lines;
  std::string cur;
  for (const Value& v : values) {
    const std::string t = v.kind == Kind::Real ? free_real_text(v.f) : text_of(v);
    if (!cur.empty() && static_cast<int32_t>(cur.size() + 1 + t.size()) > width) {
      lines.push_back(cur);
      cur = t;
    } else {
      if (!cur.empty()) cur += ' ';
      cur += t;
    }
  }
  lines.push_back(cur);
  return lines;
}

std::string standard_template(std::span<const Kind> kinds,
                              const std::vector<std::vector<Value>>& rows,
                              std::span<const int32_t> minimum) {
  std::vector<int32_t> widths;
  for (size_t j = 0; j < kinds.size(); ++j) {
    int32_t w = j < minimum.size() ? minimum[j] : 8;
    std::unordered_map<uint32_t, int32_t> known;  // a real's bits -> its text's length
    for (const std::vector<Value>& r : rows) {
      int32_t n = 0;
      if (kinds[j] == Kind::Int) {
        n = static_cast<int32_t>(std::to_string(r[j].i).size());
      } else {
        uint32_t bits = 0;
        std::memcpy(&bits, &r[j].f, 4);
        auto [at, fresh] = known.emplace(bits, 0);
        if (fresh) at->second = static_cast<int32_t>(shortest_of(real_texts(r[j].f), 4).size());
        n = at->second;
      }
      w = std::max(w, n + 1);
    }
    widths.push_back(w);
  }
  std::vector<std::vector<std::string>> lines(1);
  int32_t used = 0;
  for (size_t j = 0; j < kinds.size(); ++j) {
    const int32_t w = widths[j];
    if (!lines.back().empty() && used + w > 80) {
      lines.emplace_back();
      used = 0;
    }
    lines.back().push_back((kinds[j] == Kind::Int ? "I" : "F") + std::to_string(w) +
                           (kinds[j] == Kind::Int ? "" : ".0"));
    used += w;
  }
  std::string out = "(";
  for (size_t l = 0; l < lines.size(); ++l) {
    if (l > 0) out += "/";
    const std::vector<std::string>& d = lines[l];
    for (size_t i = 0; i < d.size();) {
      size_t j = i;
      while (j < d.size() && d[j] == d[i]) ++j;
      if (i > 0) out += ",";
      out += (j - i > 1 ? std::to_string(j - i) : std::string()) + d[i];
      i = j;
    }
  }
  return out + ")";
}

// Why the extended evaluation is exact.  Write |q| = m 2^e (m < 2^24) and
// the factor n 10^k = (n 5^k) 2^k for k >= 0, n 2^k / 5^j for k = -j < 0.
// With P = m n 5^max(k,0) < 2^64 and D = 5^max(-k,0) < 2^40 both are
// integers held exactly in the 64-bit significand, and the product is
// v = (P / D) 2^(e+k), the power of two applied exactly afterwards.  For
// k >= 0 (D = 1) v is exact and the conversion to float is the one
// rounding.  For D > 1 the quotient is rounded once to 64 bits (w), then
// to 24 (the float).  Rounding is monotonic, so the two roundings differ
// from the one correct rounding of v only when w falls exactly on a
// rounding boundary of floats (a midpoint, which has 25 significant bits
// and so is a 64-bit value) that v itself is not on.  Let 2^E <= P/D <
// 2^(E+1); a boundary within half a 64-bit unit of P/D is an odd multiple
// M 2^(E-24) of the float spacing there (or a coarser one in the
// subnormal range, which only helps).  If P/D is not that boundary,
// |P/D - M 2^(E-24)| = |P 2^(24-E) - D M| 2^(E-24) / D >= 2^(E-24) / D
// when 24-E >= 0 (the numerator a non-zero integer), and >= 1/D when
// E > 24 (P - D M 2^(E-24) a non-zero integer).  Half a 64-bit unit at P/D
// is 2^(E-64).  With D < 2^40, 2^(E-24)/D > 2^(E-64); and 1/D > 2^(E-64)
// since 2^E <= P/D < 2^64/D.  So w is never such a boundary unless v is,
// and the float is the correctly rounded v.  Overflow to infinity is the
// same rounding (the threshold is such a boundary too); zero products are
// given +0, as the exact arithmetic does.  The argument needs the x87 unit
// to round to nearest in extended precision: checked first.
std::optional<float> scaled(float q, uint64_t n, int32_t k) {
  if (!std::isfinite(q)) return std::nullopt;
#if defined(__x86_64__) || defined(__i386__)
  uint16_t cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  if ((cw & 0x0F00) != 0x0300) return std::nullopt;  // precision 64 bits, to nearest
#else
  if (sizeof(long double) < 10) return std::nullopt;
#endif
  if (q == 0 || n == 0) return 0.0f;
  int e = 0;
  const float frac = std::frexp(std::fabs(q), &e);  // |q| = frac 2^e, 0.5 <= frac < 1
  const auto m = static_cast<uint64_t>(std::ldexp(frac, 24));
  e -= 24;
  if (k > 27 || k < -17) return std::nullopt;
  unsigned __int128 P = static_cast<unsigned __int128>(m) * n;
  uint64_t D = 1;
  for (int32_t i = 0; i < k && P >> 64 == 0; ++i) P *= 5;
  for (int32_t i = 0; i < -k; ++i) D *= 5;
  if (P >> 64 != 0 || D >= (uint64_t{1} << 40)) return std::nullopt;
  const long double w =
      static_cast<long double>(static_cast<uint64_t>(P)) / static_cast<long double>(D);
  const long double v = std::ldexp(w, e + k);
  const auto f = static_cast<float>(v);
  return q < 0 ? -f : f;
}

}  // namespace zeb::deck_writer
