// Values as text: shortest round-trip decimals, CSV fields, JSON strings.
#include <algorithm>
#include <cmath>

#include "export/export.h"

namespace zeb::exports {

std::string json_number(float v) {
  if (!std::isfinite(v)) return "null";
  return shortest(v);
}

std::string csv_field(std::string_view s) {
  // A text cell that begins like a formula (=, +, -, @, a tab or a CR) is
  // run by a spreadsheet that opens the file; a leading apostrophe keeps it
  // text.  Text that already begins with apostrophes before such a
  // character gets one more, so that a reader drops exactly one and has the
  // text back.  Numbers never come here: they are written as they are.
  const size_t quotes = std::min(s.find_first_not_of('\''), s.size());
  std::string t;
  if (quotes < s.size() && std::string_view("=+-@\t\r").find(s[quotes]) != std::string_view::npos)
    t = "'";
  t += s;
  if (t.find_first_of(",\"\r\n") == std::string::npos) return t;
  std::string q = "\"";
  for (char c : t) {
    if (c == '"') q += '"';
    q += c;
  }
  q += '"';
  return q;
}

std::string csv_text(std::string_view cell) {
  const size_t quotes = std::min(cell.find_first_not_of('\''), cell.size());
  if (quotes >= 1 && quotes < cell.size() &&
      std::string_view("=+-@\t\r").find(cell[quotes]) != std::string_view::npos)
    cell.remove_prefix(1);
  return std::string(cell);
}

std::string json_string(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  std::string q = "\"";
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += ch;
    } else if (c >= 0x20 && c < 0x7F) {
      q += ch;
    } else {
      q += "\\u00";
      q += hex[c >> 4];
      q += hex[c & 15];
    }
  }
  q += '"';
  return q;
}

std::string json_string_utf8(std::string_view s) {
  // Each well-formed UTF-8 sequence becomes its code point; the rest goes
  // byte by byte, as json_string writes it.
  static const char hex[] = "0123456789abcdef";
  const auto u4 = [&](std::string& q, unsigned v) {
    q += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) q += hex[(v >> shift) & 15];
  };
  std::string q = "\"";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int n = c >= 0xF0 && c < 0xF5   ? 4
                  : c >= 0xE0 && c < 0xF0 ? 3
                  : c >= 0xC2 && c < 0xE0 ? 2
                                          : 1;
    unsigned v = n == 4 ? c & 7u : n == 3 ? c & 15u : c & 31u;
    bool whole = n > 1 && i + static_cast<size_t>(n) <= s.size();
    for (int k = 1; whole && k < n; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      whole = (t & 0xC0) == 0x80;
      v = (v << 6) | (t & 63u);
    }
    whole = whole && !(n == 3 && (v < 0x800 || (v >= 0xD800 && v < 0xE000))) &&
            !(n == 4 && (v < 0x10000 || v > 0x10FFFF));
    if (!whole) {
      q += json_string(s.substr(i, 1)).substr(1, std::string::npos);
      q.pop_back();
      ++i;
      continue;
    }
    if (v >= 0x10000) {
      u4(q, 0xD800 + ((v - 0x10000) >> 10));
      u4(q, 0xDC00 + ((v - 0x10000) & 0x3FF));
    } else {
      u4(q, v);
    }
    i += static_cast<size_t>(n);
  }
  q += '"';
  return q;
}

std::string trimmed(std::string_view s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return "";
  const size_t b = s.find_last_not_of(' ');
  return std::string(s.substr(a, b - a + 1));
}

std::string markup_text(std::string_view s, bool references) {
  std::string o;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '&')
      o += "&amp;";
    else if (c == '<')
      o += "&lt;";
    else if (c == '>')
      o += "&gt;";
    else if (c == '"')
      o += "&quot;";
    else if (references && (b < 0x20 || b >= 0x7F))
      o += "&#" + std::to_string(b) + ";";
    else
      o += c;
  }
  return o;
}

}  // namespace zeb::exports
