// The text of the exported values: shortest round-trip decimals, CSV fields,
// JSON strings, column names and the layout of one record of each output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "export/export.h"

namespace zeb::exports {
namespace {

uint32_t bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

TEST(Text, ShortestDecimalsOfKnownFloats) {
  // The shortest decimal that reads back as the same single-precision value.
  const struct {
    float v;
    const char* s;
  } cases[] = {
      {0.1f, "0.1"},
      {1.0f, "1"},
      {-2.5f, "-2.5"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {16777216.0f, "16777216"},
      {1.0e-5f, "1e-05"},
      {3.4028235e38f, "3.4028235e+38"},
      {1.0e-45f, "1e-45"},
      {1.17549435e-38f, "1.1754944e-38"},
      {29.757141f, "29.757141"},
      {0.106748655f, "0.106748655"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortest(c.v), c.s) << c.s;
  EXPECT_EQ(json_number(std::numeric_limits<float>::quiet_NaN()), "null");
  EXPECT_EQ(json_number(-std::numeric_limits<float>::infinity()), "null");
  // A NaN is "nan" whatever its sign bit (0 * inf gives the negative one).
  EXPECT_EQ(shortest(std::numeric_limits<float>::quiet_NaN()), "nan");
  EXPECT_EQ(shortest(-std::numeric_limits<float>::quiet_NaN()), "nan");
  volatile float inf = std::numeric_limits<float>::infinity(), zero = 0;
  EXPECT_EQ(shortest(inf * zero), "nan");
  EXPECT_EQ(json_number(-2.5f), "-2.5");
}

TEST(Text, EveryFloatReadsBackAsItself) {
  std::mt19937 g(7);
  std::uniform_int_distribution<uint32_t> any;
  for (int i = 0; i < 200000; ++i) {
    uint32_t b = any(g);
    float v;
    std::memcpy(&v, &b, 4);
    if (!std::isfinite(v)) continue;
    const std::string s = shortest(v);
    const float back = std::strtof(s.c_str(), nullptr);
    ASSERT_EQ(bits(back), b) << s;
    // never more than the 9 significant digits a float can need (a whole
    // number written out in full keeps its digits)
    if (s.find_first_of(".e") == std::string::npos) continue;
    std::string digits;
    for (char c : s.substr(0, s.find('e')))
      if (c >= '0' && c <= '9') digits += c;
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    ASSERT_LE(digits.size(), 9u) << s;
  }
}

TEST(Text, CsvFieldsAndJsonStrings) {
  const struct {
    const char* in;
    const char* csv;
    const char* json;
  } cases[] = {
      {"SO2", "SO2", "\"SO2\""},
      {"NO,X", "\"NO,X\"", "\"NO,X\""},
      {"A\"B", "\"A\"\"B\"", "\"A\\\"B\""},
      {"back\\slash", "back\\slash", "\"back\\\\slash\""},
      {"two\r\nlines", "\"two\r\nlines\"", "\"two\\u000d\\u000alines\""},
      {"\xB5g", "\xB5g", "\"\\u00b5g\""},
      {"", "", "\"\""},
      // text a spreadsheet would run as a formula keeps a leading apostrophe
      {"=1+2@A1", "'=1+2@A1", "\"=1+2@A1\""},
      {"+SO2", "'+SO2", "\"+SO2\""},
      {"-1", "'-1", "\"-1\""},
      {"@SUM", "'@SUM", "\"@SUM\""},
      {"\tX", "'\tX", "\"\\u0009X\""},
      {"\rX", "\"'\rX\"", "\"\\u000dX\""},
      {"=A,B", "\"'=A,B\"", "\"=A,B\""},
      {"A=B", "A=B", "\"A=B\""},
      {" =1", " =1", "\" =1\""},
      {"'=1", "''=1", "\"'=1\""},
      {"'A", "'A", "\"'A\""},
      {"''", "''", "\"''\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(csv_field(c.in), c.csv) << c.in;
    // read back (its quotes removed), the cell is the text again
    std::string cell = c.csv;
    if (!cell.empty() && cell.front() == '"') {
      cell = cell.substr(1, cell.size() - 2);
      for (size_t at = cell.find("\"\""); at != std::string::npos; at = cell.find("\"\"", at + 1))
        cell.erase(at, 1);
    }
    EXPECT_EQ(csv_text(cell), c.in) << c.in;
    EXPECT_EQ(json_string(c.in), c.json) << c.in;
  }
  // Text in UTF-8 (a CRS's WKT): characters as their code points.
  const struct {
    const char* in;
    const char* json;
  } utf8[] = {
      {"12\xC2\xB0"
       "E",
       "\"12\\u00b0E\""},                          // a degree sign
      {"\xE2\x80\x93", "\"\\u2013\""},             // an en dash
      {"\xF0\x9F\x8C\x8D", "\"\\ud83c\\udf0d\""},  // beyond the BMP: a surrogate pair
      {"\xB5g \xC2", "\"\\u00b5g \\u00c2\""},      // bytes of no character, one by one
      {"\xE2\x80", "\"\\u00e2\\u0080\""},          // a character cut short
      {"\xC0\xAF", "\"\\u00c0\\u00af\""},          // an overlong form
      {"A\"\\\n", "\"A\\\"\\\\\\u000a\""},
  };
  for (const auto& c : utf8) EXPECT_EQ(json_string_utf8(c.in), c.json) << c.in;
  EXPECT_EQ(trimmed("  N   "), "N");
  EXPECT_EQ(trimmed("    "), "");
}

TEST(Text, PollutantAndDirectionNames) {
  auto D = std::make_unique<Deck>();
  const struct {
    const char* p1;
    const char* p2;
    const char* n1;
    const char* n2;
  } names[] = {
      {"SO2 ", "PART", "SO2", "PART"},
      {"    ", "PART", "pollutant1", "PART"},
      {" CO ", "    ", "CO", "pollutant2"},
      {"SO2 ", "SO2 ", "SO2_1", "SO2_2"},
      {"    ", "    ", "pollutant1", "pollutant2"},
  };
  for (const auto& c : names) {
    D->POLNAM(1) = c.p1;
    D->POLNAM(2) = c.p2;
    EXPECT_EQ(pollutant_name(*D, 1), c.n1);
    EXPECT_EQ(pollutant_name(*D, 2), c.n2);
  }
  const char* compass[16] = {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                             "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
  D->N1636 = 16;
  for (int k = 1; k <= 16; ++k) EXPECT_EQ(direction_label(*D, k), compass[k - 1]);
  D->N1636 = 36;
  for (int k = 1; k <= 36; ++k) {
    char want[16];
    std::snprintf(want, sizeof want, "%03d-%03d", 10 * (k - 1), 10 * k);
    EXPECT_EQ(direction_label(*D, k), want);
  }
}

// One receptor of a small deck, its values exact in binary.
struct OneReceptor {
  std::unique_ptr<Deck> D = std::make_unique<Deck>();
  std::unique_ptr<Slot> S = std::make_unique<Slot>();
  OneReceptor() {
    D->NRUN = 42;
    D->N1636 = 16;
    D->POLNAM(1) = "SO2 ";
    D->POLNAM(2) = "PART";
    D->CALA(1) = -1;
    D->CALB(1) = 2;
    D->CALA(2) = 0.5f;
    D->CALB(2) = 1;
    S->C.XREC = 350.5f;
    S->C.YREC = -0.25f;
    S->OBS1 = 38;
    S->OBS2 = -4;
    S->R.CONA(1) = 1.5f;
    S->R.CONP(1) = 0.25f;
    S->R.CONA(2) = 0;
    S->R.CONP(2) = 0.125f;
  }
};

TEST(Records, CsvHeaderAndRow) {
  OneReceptor o;
  std::string out;
  csv_header(*o.D, out);
  EXPECT_EQ(out,
            "run,receptor,x,y,SO2_area,SO2_point,SO2_total,SO2_calibrated,SO2_observed,"
            "PART_area,PART_point,PART_total,PART_calibrated,PART_observed\r\n");
  out.clear();
  csv_row(*o.D, 7, *o.S, out);
  // total = point + area; calibrated = total * CALB + CALA
  EXPECT_EQ(out, "42,7,350.5,-0.25,1.5,0.25,1.75,2.5,38,0,0.125,0.125,0.625,-4\r\n");
}

TEST(Records, GeoJsonFeature) {
  OneReceptor o;
  std::string out;
  geojson_feature(*o.D, 7, *o.S, true, out);
  EXPECT_EQ(out,
            "{\"type\":\"Feature\",\"id\":7,\"geometry\":{\"type\":\"Point\",\"coordinates\":"
            "[350.5,-0.25]},\"properties\":{\"run\":42,\"receptor\":7,\"x\":350.5,\"y\":-0.25,"
            "\"SO2_area\":1.5,\"SO2_point\":0.25,\"SO2_total\":1.75,\"SO2_calibrated\":2.5,"
            "\"SO2_observed\":38,\"PART_area\":0,\"PART_point\":0.125,\"PART_total\":0.125,"
            "\"PART_calibrated\":0.625,\"PART_observed\":-4}}");
  // A value JSON cannot hold is null; a receptor without a place has no geometry.
  o.S->C.XREC = std::numeric_limits<float>::infinity();
  o.S->R.CONA(2) = std::numeric_limits<float>::quiet_NaN();
  out.clear();
  geojson_feature(*o.D, 8, *o.S, false, out);
  EXPECT_EQ(out.rfind(",\n{\"type\":\"Feature\",\"id\":8,\"geometry\":null,", 0), 0u) << out;
  EXPECT_NE(out.find("\"x\":null"), std::string::npos);
  EXPECT_NE(out.find("\"PART_area\":null"), std::string::npos);
}

TEST(Records, RoseRowsOnlyForDetailReceptors) {
  OneReceptor o;
  std::string out;
  rose_rows(*o.D, 7, *o.S, out);
  EXPECT_EQ(out, "");
  o.S->C.KFLAG = 1;
  o.S->R.STABP(2, 6) = 0.75f;
  o.S->R.ROSEA(3, 1) = 2.5f;
  o.S->R.ROSEP(16, 2) = 0.5f;
  rose_rows(*o.D, 7, *o.S, out);
  const std::string head = "42,7,350.5,-0.25,";
  // A sector's row ends with the directions it covers, a class's with two
  // empty fields.
  EXPECT_NE(out.find(head + "PART,point,stability,6,6,0.75,,\r\n"), std::string::npos);
  EXPECT_NE(out.find(head + "SO2,area,sector,3,NE,2.5,33.75,56.25\r\n"), std::string::npos);
  EXPECT_NE(out.find(head + "PART,point,sector,16,NNW,0.5,326.25,348.75\r\n"), std::string::npos);
  EXPECT_NE(out.find(head + "SO2,area,sector,1,N,0,348.75,11.25\r\n"), std::string::npos);
  size_t rows = 0;
  for (char c : out) rows += c == '\n';
  EXPECT_EQ(rows, 2u * 2 * 6 + 2u * 2 * 16);
  // The order of the punch records: stability area then point per
  // pollutant, then the area roses of both pollutants, then the point roses.
  EXPECT_EQ(out.rfind(head + "SO2,area,stability,1,", 0), 0u);
  EXPECT_LT(out.find("SO2,point,stability,1,"), out.find("PART,area,stability,1,"));
  EXPECT_LT(out.find("PART,area,sector,16,"), out.find("SO2,point,sector,1,"));
}

}  // namespace
}  // namespace zeb::exports
