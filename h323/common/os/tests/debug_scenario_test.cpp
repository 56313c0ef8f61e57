// The debug object: tracers, dropped re-entrant lines, the trace buffer's ring and records,
// event traces, the global's rules. Every case runs in a process of its own (one global debug
// object per process).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "idebug.h"
#include "kernel.h"
#include "kernel_trace.h"
#include "memman.h"
#include "packet.h"
#include "pkernel_debug.h"
#include "recording_serial.h"
#include "recording_tracer.h"
#include "stack_test_host.h"
#include "test_event.h"

namespace {

using sdk_testing::RecordingSerial;
using sdk_testing::RecordingTracer;
using sdk_testing::StackTestHost;
using sdk_testing::TakeText;
using sdk_testing::test_event;

// The members are initialised in this order, as debug is reached through host. TearDown takes the
// tracer out before it is destroyed, since the set does not own it.
class DebugScenario : public ::testing::Test {
 protected:
  StackTestHost& host = StackTestHost::instance();
  pkernel_debug& debug = host.debug();
  RecordingTracer tracer;

  void SetUp() override { debug.add_tracer(&tracer); }
  void TearDown() override { debug.remove_tracer(&tracer); }
};

// Shared by both tracers, so their entries show who was called first.
std::vector<std::string> g_order;

void NoteOrder(RecordingTracer& self, const char*) { g_order.push_back(self.name()); }

// B was added last and is therefore called first. The fixture's own tracer hears the line too but
// has no callback, so it leaves no entry.
TEST_F(DebugScenario, EveryTracerHearsEachLineNewestFirst) {
  RecordingTracer a("A"), b("B");
  a.on_line = b.on_line = NoteOrder;
  debug.add_tracer(&a);
  debug.add_tracer(&b);
  trace_printf("line %i", 1);
  debug.remove_tracer(&b);
  debug.remove_tracer(&a);
  EXPECT_EQ(g_order, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(a.texts(), std::vector<std::string>{"line 1"});
}

// Calls the trace output again on the thread that is delivering a line; if that were let through,
// the callback would call itself without end.
void TraceFromInside(RecordingTracer&, const char*) { trace_printf("from inside"); }

TEST_F(DebugScenario, LineTracedInsideATracerIsDropped) {
  tracer.on_line = TraceFromInside;
  trace_printf("outer");
  tracer.on_line = nullptr;
  // This line arriving shows that the mark of the writing thread was cleared after the outer one.
  trace_printf("after");
  EXPECT_EQ(tracer.texts(), (std::vector<std::string>{"outer", "after"}));
}

// Stopping the buffer also silences the tracers, and the lost line is not held back for later.
TEST_F(DebugScenario, StoppedBufferWritesNothingUntilStarted) {
  debug.stop_buffer();
  trace_printf("lost");
  debug.start_buffer();
  trace_printf("kept");
  EXPECT_EQ(tracer.texts(), std::vector<std::string>{"kept"});
}

// The tracer records the values in the order of the calls, which shows that the switch is passed
// on and not just stored.
TEST_F(DebugScenario, TraceSwitchReachesEveryTracer) {
  debug.set_trace(false);
  debug.set_trace(true);
  EXPECT_EQ(tracer.switches(), (std::vector<bool>{false, true}));
}

TEST_F(DebugScenario, ReportsReachTheTraceAsErrorLines) {
  error_print(error_location(__FILE__, __LINE__, false, false), "%s", "broken");
  const std::vector<std::string> texts = tracer.texts();
  ASSERT_EQ(texts.size(), 1u);
  // An rfind from position 0 that answers 0 means the text starts with the prefix. What follows
  // contains the location, so just the prefix and the message are compared.
  EXPECT_EQ(texts[0].rfind("@@*** ERROR *** (", 0), 0u) << texts[0];
  EXPECT_NE(texts[0].find("broken"), std::string::npos);
}

TEST_F(DebugScenario, EventTraceNamesBothSerialsAndDumpsThePacket) {
  // The trace flag is set on the sender alone, which is enough to have the event traced.
  RecordingSerial a(host.level(1), "A", 3, true);
  RecordingSerial b(host.level(1), "B", 7, false);
  uint8_t bytes[20];
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<uint8_t>(i);
  auto* data = new packet(bytes, 20);
  // Copied before the send, so the later comparison does not have to touch the packet.
  const std::string creator = data->creator;
  host.init();
  // Drops whatever was traced up to here, so the count below covers the send alone.
  tracer.clear();
  test_event e(1, data);
  a.send_event(&b, &e);
  const std::vector<sdk_testing::TracedLine> lines = tracer.lines();
  // One line for the names, one for the packet, and two dump lines, as 20 bytes split into 16 and
  // 4.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "A.3 -> B.7 : TEST_EVENT");
  EXPECT_EQ(lines[1].text, "  data(20)," + creator);
  EXPECT_FALSE(lines[1].continuation);
  for (int i : {2, 3}) {
    EXPECT_TRUE(lines[i].continuation);
    EXPECT_EQ(lines[i].text.rfind("    ", 0), 0u);
  }
  EXPECT_NE(lines[2].text.find("00 01 02"), std::string::npos) << lines[2].text;
  EXPECT_NE(lines[3].text.find("10 11 12 13"), std::string::npos) << lines[3].text;
  // The last byte is 0x13; a 14 would mean the second dump line ran past its four bytes.
  EXPECT_EQ(lines[3].text.find("14"), std::string::npos) << lines[3].text;
  ASSERT_EQ(b.deliveries().size(), 1u);
}

TEST(DebugObject, SecondCreateEndsTheProcess) {
  // Makes sure the global object exists, so that the create below is the second one.
  StackTestHost::instance().debug();
  EXPECT_DEATH(pkernel_debug::create(0, nullptr),
               "pkernel_debug::create: global debug ptr already set - cannot have more than 1 "
               "debugs");
}

TEST(DebugTimePrefix, FieldsAreHoursSecondOfHourMillisecondEighth) {
  // The time counts eighths of a millisecond. 0xFFFFFFFF is 536870911 ms and 7 eighths: 149 hours
  // take 536400000 ms, and the remaining 470911 ms are second 470 and millisecond 911.
  struct Case {
    uint32_t time;
    const char* prefix;
  } const cases[] = {
      {(2u * 3600000 + 5000 + 3) * 8, "2:0005:003:0 - "},
      {0, "0:0000:000:0 - "},
      {(3599999u * 8) + 7, "0:3599:999:7 - "},
      {0xFFFFFFFFu, "149:0470:911:7 - "},
  };
  for (const Case& c : cases) {
    char buffer[64];
    const int n = debug::time_prefix(c.time, buffer);
    EXPECT_EQ(std::string(buffer, n), c.prefix) << c.time;
  }
}

// A base debug object keeps its records in the ring of the memory it is given.
class TraceBufferScenario : public ::testing::Test {
 protected:
  StackTestHost& host = StackTestHost::instance();

  // The ring's memory, guarded on both sides by a pattern no record may touch.
  static constexpr int GUARD = 256;
  std::vector<uint32_t> area;
  // For 2000 bytes the area has 628 words: 64 of guard, 500 for the ring, 64 of guard. A new call
  // refills the area and may move it, so a ring from an earlier call must be finished with.
  uint32_t* memory(int size) {
    area.assign(static_cast<size_t>((size + 2 * GUARD) / 4), 0xA5A5A5A5u);
    return area.data() + GUARD / 4;
  }
  bool guards_intact(int size) const {
    // Walks inwards from both ends at once, covering 64 words on each side.
    for (int i = 0; i < GUARD / 4; ++i) {
      if (area[i] != 0xA5A5A5A5u || area[area.size() - 1 - i] != 0xA5A5A5A5u) return false;
    }
    return true;
  }
};

TEST_F(TraceBufferScenario, KeepsTheNewestTextRecordsThatFit) {
  debug ring(memory(2000), 2000, true);
  // Of the 500 words given, 479 are left for records.
  EXPECT_EQ(ring.buffer().capacity(), 479u);
  ring.start_buffer();
  for (int i = 0; i < 30; ++i) {
    trace_printf(&ring, "%02i%098i", i, 0);  // 100 characters: 28 words a record
  }
  // 17 records of 28 words take 476 of the 479 words; an 18th would need 504. Of the 30 written,
  // numbers 13 to 29 therefore remain, and they come out oldest first.
  EXPECT_EQ(ring.buffer().records(), 17u);
  for (int i = 13; i < 30; ++i) {
    const std::string text = TakeText(ring.get_record());
    char head[8];
    std::snprintf(head, sizeof head, "%02i", i);
    // The time prefix, such as "0:0000:000:0 - ", is 15 characters long while the hour has one
    // digit; the line ends with CR LF, which adds the last 2 to the size.
    EXPECT_EQ(text.substr(15, 2), head) << text;
    EXPECT_EQ(text.size(), 15u + 100u + 2u);
  }
  EXPECT_EQ(ring.get_record(), nullptr);
  EXPECT_TRUE(guards_intact(2000));
}

TEST_F(TraceBufferScenario, TextRecordCarriesItsTimePrefix) {
  debug ring(memory(2000), 2000, true);
  ring.start_buffer();
  // Moves the clock by the difference to the wanted time, so what the host has already spent does
  // not shift the result.
  host.spend_ms(2u * 3600000 + 5000 + 3 - host.now_ms());
  trace_printf(&ring, "hello %s", "there");
  EXPECT_EQ(TakeText(ring.get_record()), "2:0005:003:0 - hello there\r\n");
  EXPECT_EQ(ring.get_record(), nullptr);
}

TEST_F(TraceBufferScenario, DumpLargerThanTheRingIsCutToIt) {
  debug ring(memory(1000), 1000, true);
  ring.start_buffer();
  std::vector<uint8_t> data(4096, 0x41);
  ring.trace_data(data.data(), 4096, 0);
  EXPECT_TRUE(guards_intact(1000));
  const std::string text = TakeText(ring.get_record());
  EXPECT_EQ(text.rfind("00000000 - 41 41", 0), 0u) << text.substr(0, 40);
  size_t lines = 0;
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  // Each full dump line stands for 16 bytes, so at most 62 line ends may appear although 4096
  // bytes were given.
  EXPECT_LE(lines * 16, 1000u);
  // Records keep flowing through the ring afterwards.
  trace_printf(&ring, "next");
  EXPECT_NE(TakeText(ring.get_record()).find("next"), std::string::npos);
}

TEST_F(TraceBufferScenario, DumpLinesInWordsShowAddressesAndCharacters) {
  debug ring(memory(2000), 2000, true);
  ring.start_buffer();
  const char data[] = "ABCDEFGHIJKLMNOPQR";  // 18 bytes: a full line and two bytes
  // Words are shown with the lowest address in the last digits, so the bytes 41 42 43 44 read
  // 44434241. The two bytes left over do not fill a word and appear as characters alone.
  ring.trace_data(data, 18, debug::DATA_WORDS | debug::DATA_GAP);
  const std::string text = TakeText(ring.get_record());
  EXPECT_EQ(text,
            "00000000 - 44434241 48474645 4c4b4a49 504f4e4d   ABCDEFGHIJKLMNOP\r\n"
            "00000010 -                                       QR              \r\n"
            "\r\n");
}

TEST_F(TraceBufferScenario, EventRecordKeepsItsOwnCopyOfThePacket) {
  debug ring(memory(2000), 2000, true);
  ring.start_buffer();
  const memman_class* packets = memory_manager.find_class("packet");
  // Blocks in use are the total less the free ones; the difference before and after shows whether
  // a packet was given back.
  auto packets_used = [&] {
    return packets != nullptr ? packets->blocks_total() - packets->blocks_free() : 0;
  };
  RecordingSerial a(host.level(1), "A", 3), b(host.level(1), "B", 7);
  uint8_t bytes[20];
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<uint8_t>(0x30 + i);
  auto* data = new packet(bytes, 20);
  const std::string creator = data->creator;
  test_event e(1, data);
  ring.trace_event(&a, &b, &e);
  e.discard();  // the sender's packet goes; the record's copy stays readable
  const std::string text = TakeText(ring.get_record());
  EXPECT_EQ(text.substr(15, 25), "A.3 -> B.7 : TEST_EVENT\r\n");
  EXPECT_NE(text.find("      data(20)," + creator + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("30 31 32"), std::string::npos) << text;
  EXPECT_NE(text.find("40 41 42 43"), std::string::npos) << text;
  // An event record that the writer overwrites gives its copy back too.
  const int32_t used_before = packets_used();
  test_event again(2, new packet(bytes, 20));
  ring.trace_event(&a, &b, &again);
  again.discard();
  // The record made a copy and the discard dropped the original, so exactly one more packet is in
  // use.
  EXPECT_EQ(packets_used(), used_before + 1);
  // 40 lines of 28 words are 1120 words, more than twice the ring, so the event record is certain
  // to be overwritten.
  for (int i = 0; i < 40; ++i) trace_printf(&ring, "%0100i", i);
  EXPECT_EQ(packets_used(), used_before);
  EXPECT_TRUE(guards_intact(2000));
}

// A line is dropped when its own thread is already writing one; a second thread waits for the
// mutex instead, so both sets of 10000 lines must arrive in full.
TEST(DebugConcurrent, TwoThreadsLinesAllArrive) {
  StackTestHost& host = StackTestHost::instance();
  pkernel_debug& d = host.debug();
  RecordingTracer tracer;
  d.add_tracer(&tracer);
  constexpr int kLines = 10000;
  auto writer = [] {
    for (int i = 0; i < kLines; ++i) trace_printf("line %i", i);
  };
  std::thread first(writer), second(writer);
  // Both writers have to end before the tracer is removed, or later lines would miss it and the
  // count would fall short.
  first.join();
  second.join();
  d.remove_tracer(&tracer);
  EXPECT_EQ(tracer.lines().size(), 2u * kLines);
}

}  // namespace
