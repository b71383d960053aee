// Free-format input: values separated by blanks or commas, repeat counts,
// empty values, "/" and values continued over several records.
#include <gtest/gtest.h>

#include "tests/records/record_test_util.h"

namespace zeb::rec::test {
namespace {

// The values in before do two jobs: their kinds tell the reader what to convert to, and their
// contents show through in after wherever the input leaves an item alone.
struct Case {
  std::string input;
  std::vector<V> before;
  std::vector<V> after;
};

// GoogleTest finds this by its name and argument type, and prints the input text when a case
// fails.
void PrintTo(const Case& c, std::ostream* os) { *os << "\"" << c.input << "\""; }

class FreeReads : public ::testing::TestWithParam<Case> {};

TEST_P(FreeReads, Values) {
  const Case& c = GetParam();
  std::vector<V> vals = c.before;
  Reader r(c.input);
  ASSERT_TRUE(r.free(vals));
  EXPECT_EQ(vals, c.after) << "\"" << c.input << "\"";
}

// No value in the input is -1, so an item that was not filled stands out. The sixth and seventh
// items are real, to take ".5" and "0.".
const std::vector<V> kNine{-1, -1, -1, -1, -1, -1.0f, -1.0f, -1, -1};
const std::vector<V> kNineRead{16, 0, 1, 1, 0, 0.5f, 0.0f, 1, 0};

// The same nine values must come out whether they stand on one record or three. In "16,,1/" the
// empty value keeps item 2, and the slash keeps items 4 and 5.
INSTANTIATE_TEST_SUITE_P(
    Described, FreeReads,
    ::testing::Values(Case{"16 0 1 1 0 .5 0. 1 0\r\n", kNine, kNineRead},
                      Case{"16 0 1\r\n1 0 .5\r\n0. 1 0\r\n", kNine, kNineRead},
                      Case{"16,,1/\r\n", {-1, -1, -1, -1, -1}, {16, -1, 1, -1, -1}}));

// "2*" without a value passes over two items, "1.5-1" is 1.5E-1, and texts are padded or cut to
// four characters.
INSTANTIATE_TEST_SUITE_P(
    Forms, FreeReads,
    ::testing::Values(Case{"3*7 2*1.5\r\n", {0, 0, 0, 0.0f, 0.0f}, {7, 7, 7, 1.5f, 1.5f}},
                      Case{"2* 5\r\n", {1, 2, 3}, {1, 2, 5}}, Case{",5\r\n", {1, 2}, {1, 5}},
                      Case{"1, ,3 , , 5\r\n", {0, 9, 0, 9, 0}, {1, 9, 3, 9, 5}},
                      Case{"1,\r\n2\r\n", {0, 0}, {1, 2}},  // a comma before the record end
                      Case{"1\r\n,2\r\n", {0, 0}, {1, 2}},  // and after it
                      Case{"\r\n\r\n  4\r\n", {0}, {4}},    // empty records are passed over
                      Case{"\t1\t,\t2\r\n", {0, 0}, {1, 2}},
                      Case{"-2.5e+1 1.0D2 +3 1.5-1 7\r\n",
                           {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
                           {-25.0f, 100.0f, 3.0f, 0.15f, 7.0f}},
                      Case{"1 2 3 4\r\n", {0, 0}, {1, 2}}, Case{"1/ 2\r\n3\r\n", {0, 0}, {1, 0}},
                      Case{"'AB' 'IT''S' CDEFG\r\n", {"", "", ""}, {"AB  ", "IT'S", "CDEF"}},
                      Case{"5*2\r\n", {0, 0}, {2, 2}}));  // a repeat beyond the items

// The 3 is dropped, not saved: the second read starts at the next record and gets 4.
TEST(FreeReads, RestOfTheLastRecordIsPassedOver) {
  Reader r("1 2 3\r\n4\r\n");
  std::vector<V> a{0, 0}, b{0};
  ASSERT_TRUE(r.free(a));
  ASSERT_TRUE(r.free(b));
  EXPECT_EQ(a, (std::vector<V>{1, 2}));
  EXPECT_EQ(b, (std::vector<V>{4}));
}

// With true as second argument, running out of input returns false instead of ending the program,
// and the values already read stay.
TEST(FreeReads, EndBranch) {
  Reader r("1 2\r\n");
  std::vector<V> v{0, 0, 0};
  EXPECT_FALSE(r.free(v, true));
  EXPECT_EQ(v, (std::vector<V>{1, 2, 0}));
}

}  // namespace
}  // namespace zeb::rec::test
