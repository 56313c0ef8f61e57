// The host's log of what the provider told it: numbered in order, read back whole and waited on,
// across the chunks it grows in and with room made ahead.
#include "tapihost/event_log.h"

#include <gtest/gtest.h>

#include <thread>

namespace tapihost {
namespace {

Record Event(DWORD message, DWORD_PTR param1) {
  Record record;
  record.kind = RecordKind::LineEvent;
  record.message = message;
  record.param1 = param1;
  return record;
}

// More records than one chunk holds, so that reading and waiting cross a chunk's end.
constexpr size_t kRecords = 10000;

class EventLogTest : public ::testing::TestWithParam<size_t> {};

TEST_P(EventLogTest, NumbersRecordsInOrderAndReadsThemBackAcrossItsChunks) {
  EventLog log;
  log.Reserve(GetParam());
  EXPECT_EQ(log.LastSeq(), 0u);
  EXPECT_TRUE(log.All().empty()) << "room made ahead holds no records";
  for (size_t i = 0; i < kRecords; ++i) EXPECT_EQ(log.Add(Event(LINE_CALLSTATE, i)), i + 1);

  const std::vector<Record> all = log.All();
  ASSERT_EQ(all.size(), kRecords);
  for (size_t i = 0; i < kRecords; ++i) {
    ASSERT_EQ(all[i].seq, i + 1);
    ASSERT_EQ(all[i].param1, i);
  }
  EXPECT_EQ(log.LastSeq(), kRecords);
  for (const size_t after : {size_t{0}, size_t{4095}, size_t{4096}, size_t{8191}, kRecords - 1}) {
    const std::optional<Record> found =
        log.WaitFor(IsMessage(LINE_CALLSTATE), std::chrono::milliseconds(0), after);
    ASSERT_TRUE(found) << after;
    EXPECT_EQ(found->seq, after + 1);
  }
  EXPECT_FALSE(log.WaitFor(IsMessage(LINE_CALLSTATE), std::chrono::milliseconds(0), kRecords));
}

INSTANTIATE_TEST_SUITE_P(Room, EventLogTest, ::testing::Values(size_t{0}, size_t{4096}, size_t{1} << 16),
                         [](const auto& info) { return "room" + std::to_string(info.param); });

TEST(EventLog, AWaiterSeesARecordAddedOnAnotherThread) {
  EventLog log;
  for (size_t i = 0; i < 4096; ++i) log.Add(Event(LINE_LINEDEVSTATE, i));
  std::thread adder([&log] { log.Add(Event(LINE_CALLSTATE, 7)); });
  const std::optional<Record> found = log.WaitFor(IsMessage(LINE_CALLSTATE), std::chrono::seconds(10));
  adder.join();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->seq, 4097u);
  EXPECT_EQ(found->param1, 7u);
}

}  // namespace
}  // namespace tapihost
