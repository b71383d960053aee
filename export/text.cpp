// Values as text: shortest round-trip decimals, CSV fields, JSON strings.
#include <charconv>
#include <cmath>

#include "export/export.h"

namespace zeb::exports {

std::string shortest(float v) {
  if (std::isnan(v)) return "nan";  // whatever its sign bit
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string json_number(float v) {
  if (!std::isfinite(v)) return "null";
  return shortest(v);
}

std::string csv_field(std::string_view s) {
  if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  q += '"';
  return q;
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

std::string trimmed(std::string_view s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return "";
  const size_t b = s.find_last_not_of(' ');
  return std::string(s.substr(a, b - a + 1));
}

}  // namespace zeb::exports
