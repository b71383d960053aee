// The runtime as a front that embeds runs sees it: units in memory, the
// program end and run-time errors handed back as rec::Error, the read trace,
// and runtimes that know nothing of each other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "records/records.h"
#include "tests/support/test_support.h"

namespace zeb::rec {
namespace {

const std::string kEnd = "\r\nExecution terminated : 0\r\n";

TEST(Runtime, StopIsHandedBackWithTheBytesOfTheProgramEnd) {
  Runtime io(Policy::Throw);
  io.keep_outputs_in_memory();
  WRITE(io, 6, "(' FIRST')");
  WRITE(io, 7, "(' PUNCH',I3)", int32_t{7});
  try {
    STOP(io);
    FAIL() << "STOP returned";
  } catch (const Error& e) {
    // Under Policy::Throw a STOP throws as well; status 0 and an empty diagnostic tell the normal
    // end from an error.
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.diagnostic, "");
  }
  EXPECT_EQ(io.output(6), "\r\nFIRST\r\n");  // the last line end of unit 6
  // Unlike unit 6, unit 7 keeps the leading blank as data and has its line end after the record.
  EXPECT_EQ(io.output(7), " PUNCH  7\r\n");
  EXPECT_EQ(io.output(0), kEnd);
  EXPECT_EQ(io.output(8), "");  // never written
}

TEST(Runtime, RunTimeErrorIsHandedBackAfterTheUnitsAreWritten) {
  Runtime io(Policy::Throw);
  io.keep_outputs_in_memory();
  io.input(5, "  1X3\r\n");
  WRITE(io, 8, "(' LINE 1')");
  io.doing("reading the options card");
  int32_t n = 0;
  try {
    READ(io, 5, "(I5)", n);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.status, 255);
    EXPECT_EQ(e.diagnostic,
              "zeb2: run-time error 5 (unreadable input) while reading the options card: READ on "
              "unit 5, record 1, column 4: the character \"X\", which cannot stand in the I5 field "
              "\"  1X3\" (columns 1-5); template \"(I5)\"");
    // Unit 0 gets the same text with a line end added; the diagnostic handed back has none.
    EXPECT_EQ(io.output(0), e.diagnostic + "\n");
  }
  EXPECT_EQ(io.output(8), " LINE 1\r\n");
}

TEST(Runtime, UnitsReadFilesNamedForThem) {
  const std::string dir = test::fresh_dir("runtime-input-file");
  test::write_file(dir + "/cards", "   42\r\n");
  Runtime io(Policy::Throw);
  io.input_file(5, dir + "/cards");
  // The name given here serves output too: unit 9 is written, not read, and its file appears under
  // this name.
  io.input_file(9, dir + "/out");
  int32_t n = 0;
  READ(io, 5, "(I5)", n);
  EXPECT_EQ(n, 42);
  WRITE(io, 9, "(I3)", n);
  // The runtime is still alive, so its buffers have to be flushed before the file is read back.
  io.flush_all();
  EXPECT_EQ(test::read_file(dir + "/out"), " 42\r\n");
}

TEST(Runtime, UnitsReadOpenDescriptors) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The write end is closed after this one card; left open, the second READ would wait for more
  // instead of finding the end of input.
  ASSERT_EQ(::write(fds[1], "   17\r\n", 7), 7);
  ::close(fds[1]);
  Runtime io(Policy::Throw);
  io.input_descriptor(5, fds[0]);
  int32_t n = 0;
  READ(io, 5, "(I5)", n);
  EXPECT_EQ(n, 17);
  try {
    READ(io, 5, "(I5)", n);
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(e.diagnostic.find("after record 1 of standard input"), std::string::npos)
        << e.diagnostic;
  }
  EXPECT_EQ(::close(fds[0]), 0);  // still the caller's
}

TEST(Runtime, RuntimesAreIndependent) {
  Runtime a(Policy::Throw), b(Policy::Throw);
  a.keep_outputs_in_memory();
  b.keep_outputs_in_memory();
  a.input(5, "1\r\n2\r\n");
  b.input(5, "9\r\n");
  int32_t x = 0, y = 0;
  READ(a, 5, "(I1)", x);
  READ(b, 5, "(I1)", y);
  // b has read its own input in between; a read position shared by the two would not give 2 here.
  READ(a, 5, "(I1)", x);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 9);
  a.doing("in a");
  WRITE(a, 6, "(' A')");
  try {
    READ(b, 5, "(I1)", y);  // b's input has ended: b alone fails
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.diagnostic.find("in a"), std::string::npos) << e.diagnostic;
  }
  WRITE(a, 6, "(' B')");
  a.flush_all();
  // flush_all does not end the program, so no final line end follows B as it would after STOP.
  EXPECT_EQ(a.output(6), "\r\nA\r\nB");
  EXPECT_EQ(b.output(6), "");
}

TEST(Runtime, ReadTraceNamesEveryFieldAndRecord) {
  Runtime io(Policy::Throw);
  // The first READ takes columns 1-5, 6-10 and 11-14 of record 1, then its slash moves on to
  // record 2, which counts as read though no item uses it. READ_FREE takes record 3, and record 4
  // stays unread.
  io.input(5, "  1.5   42NAME\r\nskipped\r\n 7, 'AB' 2*3.5\r\n   8\r\n");
  std::vector<TracedRead> reads;
  io.trace_reads([&](const TracedRead& r) { reads.push_back(r); });
  io.doing("reading the first card");
  float x = 0;
  int32_t n = 0, m = 0;
  A4 t;
  READ(io, 5, "(F5.1,I5,A4/)", x, n, t);
  io.doing("reading the values");
  float y[2];
  READ_FREE(io, 5, m, t, y);
  ASSERT_EQ(reads.size(), 2u);
  const TracedRead& a = reads[0];
  EXPECT_EQ(a.unit, 5);
  EXPECT_EQ(a.records, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(a.doing, "reading the first card");
  EXPECT_EQ(a.fmt, "(F5.1,I5,A4/)");
  ASSERT_EQ(a.items.size(), 3u);
  EXPECT_EQ(a.items[0].kind, Kind::Real);
  EXPECT_EQ(a.items[0].f, 1.5f);
  EXPECT_EQ(a.items[0].column, 1);
  EXPECT_EQ(a.items[0].width, 5);
  EXPECT_EQ(a.items[1].i, 42);
  EXPECT_EQ(a.items[1].column, 6);
  EXPECT_EQ(a.items[2].t, A4("NAME"));
  EXPECT_EQ(a.items[2].column, 11);
  EXPECT_EQ(a.items[2].record, 1);
  const TracedRead& b = reads[1];
  EXPECT_EQ(b.records, (std::vector<int64_t>{3}));
  EXPECT_EQ(b.fmt, "");
  // One for m, one for t and one for each element of y, as the repeat 2*3.5 is traced once per
  // value stored.
  ASSERT_EQ(b.items.size(), 4u);
  EXPECT_EQ(b.items[0].i, 7);
  EXPECT_EQ(b.items[0].column, 2);
  EXPECT_EQ(b.items[0].width, 1);
  EXPECT_EQ(b.items[1].t, A4("AB"));
  EXPECT_EQ(b.items[1].column, 5);
  // The width counts the quotes: 'AB' stands in columns 5 to 8.
  EXPECT_EQ(b.items[1].width, 4);
  EXPECT_EQ(b.items[2].f, 3.5f);
  EXPECT_EQ(b.items[3].f, 3.5f);
  EXPECT_EQ(b.items[3].column, 12);  // the value after "2*"
  EXPECT_EQ(b.items[3].width, 3);
}

TEST(Runtime, ReadTraceNamesTheItemEachValueIsStoredIn) {
  Runtime io(Policy::Throw);
  // Free format: an empty value, a null repeat and a slash leave items out.
  io.input(5, "1,,3 2* 5 /\r\n 1.5 2.5\r\n");
  std::vector<TracedRead> reads;
  io.trace_reads([&](const TracedRead& r) { reads.push_back(r); });
  int32_t v[8] = {};
  READ_FREE(io, 5, v);
  float f[2];
  READ(io, 5, "(2F4.1)", f);
  ASSERT_EQ(reads.size(), 2u);
  std::vector<int32_t> items, values;
  for (const TracedItem& t : reads[0].items) {
    items.push_back(t.item);
    values.push_back(t.i);
  }
  // Items count from 1. The value 1 goes to item 1, the empty value passes over 2, 3 goes to item
  // 3, the null repeat 2* passes over 4 and 5, 5 goes to item 6, and the slash leaves 7 and 8
  // alone.
  EXPECT_EQ(items, (std::vector<int32_t>{1, 3, 6}));
  EXPECT_EQ(values, (std::vector<int32_t>{1, 3, 5}));
  ASSERT_EQ(reads[1].items.size(), 2u);
  // The elements of an array count as items of their own, in fixed format too.
  EXPECT_EQ(reads[1].items[0].item, 1);
  EXPECT_EQ(reads[1].items[1].item, 2);
}

}  // namespace
}  // namespace zeb::rec
