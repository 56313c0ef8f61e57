// The managers' reports, byte for byte: each case in a fresh process, so that the pools and
// classes hold only what the case made.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "bufman.h"
#include "memman.h"
#include "packet.h"
#include "stack_test_host.h"
#include "trace_format.h"

namespace {

using sdk_testing::TakeText;

// A report line as the stack's formatter writes it.
std::string Line(const char* format, ...) {
  // The stack's own formatter is used so that %p and padded numbers come out here just as they do
  // in the reports.
  char line[256];
  va_list args;
  va_start(args, format);
  str_vnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

// Requests of 10 bytes come from the 64-byte pool and 2000 from the 2048-byte pool. The last
// column is memory held, used and free together, at 20 bytes over the capacity for each buffer: 3
// * 84 = 252 and 1 * 2068, in total 2320.
TEST(PoolReports, PoolTableCountsUsedAndFreeBuffers) {
  std::vector<uint8_t*> held;
  for (int i = 0; i < 3; ++i) held.push_back(buffer_manager.alloc(10));
  held.push_back(buffer_manager.alloc(2000));
  buffer_manager.free(held[0]);
  const std::string report = TakeText(buffer_manager.pool_report());
  // The report's own packet took the freed 64-byte buffer before its pool's line was written.
  EXPECT_EQ(report,
            "pool       used    free\r\n"
            "0:   64       3       0     252\r\n"
            "1:  128       0       0       0\r\n"
            "2:  256       0       0       0\r\n"
            "3:  512       0       0       0\r\n"
            "4: 1024       0       0       0\r\n"
            "5: 2048       1       0    2068\r\n"
            "                           2320\r\n");
}

// Block sizes are asked for, not written as numbers, because a block is charged at block_size(),
// not at the 40 bytes requested. A freed block still counts in the last column, so the widgets are
// charged for three blocks with two in use.
TEST(PoolReports, UsageTableListsClassesNewestFirst) {
  memman_class* widgets = memory_manager.add_class("widget", 40, nullptr);
  void* a = widgets->alloc(40);
  widgets->alloc(40);
  widgets->alloc(40);
  widgets->free(a);
  const uint32_t packet_block = memory_manager.find_class("packet")->block_size();
  const uint32_t segment_block = memory_manager.find_class("buffer")->block_size();
  const uint32_t widget_block = widgets->block_size();
  const std::string report = TakeText(memory_manager.usage_report());
  // The report's own packet is one "packet" block; its first two lines fill one 64-byte
  // segment, the widget line starts the second.
  const std::string expected =
      "Total Memory Usage = 0\r\n"
      "name                  size  used  free\r\n" +
      Line("widget               %5u     2     1 %7u\r\n", widget_block, 3 * widget_block) +
      Line("buffer               %5u     2     0 %7u\r\n", segment_block, 2 * segment_block) +
      Line("packet               %5u     1     0 %7u\r\n", packet_block, packet_block) +
      Line("                                       %7u\r\n",
           3 * widget_block + 2 * segment_block + packet_block) +
      "free for malloc:       0\r\n";
  EXPECT_EQ(report, expected);
}

// Describes one object for class_report, which itself writes the number, the address and the line
// end around this text.
void DescribeWidget(void* object, packet* out) { out->put_tail("w", 1); }

TEST(PoolReports, ClassReportAndBufferListDescribeEachObjectOldestFirst) {
  memman_class* widgets = memory_manager.add_class("widget", 8, DescribeWidget);
  void* older = widgets->alloc(8);
  void* newer = widgets->alloc(8);
  packet out;
  memory_manager.class_report("widget", &out);
  const std::string expected = Line("0(%p): w\r\n1(%p): w\r\n", older, newer);
  std::string text(static_cast<size_t>(out.length), '\0');
  out.rem_head(out.look_head(text.data(), out.length));
  EXPECT_EQ(text, expected);

  // 300 bytes need the 512-byte pool, and list_buffers(300) picks the pool by the same size. The
  // list's own 64-byte segments are therefore not in it. The address printed is that of the
  // buffer's header, not of its data.
  uint8_t* buffer = buffer_manager.alloc(300);
  packet list;
  buffer_manager.list_buffers(300, &list);
  std::string listed(static_cast<size_t>(list.length), '\0');
  list.look_head(listed.data(), list.length);
  EXPECT_EQ(listed, Line("%p: c=NULL\r\n", static_cast<void*>(bufman::buffer::of(buffer))));
}

TEST(PoolReports, DumpsGoToTheTrace) {
  sdk_testing::StackTestHost& host = sdk_testing::StackTestHost::instance();
  buffer_manager.alloc(100);
  // Clearing after the alloc leaves just the lines of the two dumps: a heading and six pools at 0
  // to 6, then a heading at 7 and two class lines.
  host.clear_captures();
  buffer_manager.dump();
  memory_manager.dump();
  const std::vector<std::string>& lines = host.trace_lines();
  ASSERT_EQ(lines.size(), 1u + 6u + 1u + 2u);
  EXPECT_EQ(lines[0], "----bufman dump----------------");
  EXPECT_EQ(lines[2], "1:  128       1       0     148");
  EXPECT_EQ(lines[7], "----memman dump----------------");
}

}  // namespace
