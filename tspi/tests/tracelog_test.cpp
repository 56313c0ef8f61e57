// The trace logger: line format, the mask, the exports, the logger thread and assertions.
#include "tracelog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/format.h"
#include "platform/text.h"
#include "trace_capture.h"

namespace {

using tsplib_testing::AssertionCapture;
using tsplib_testing::DebugLinesWith;
using tsplib_testing::RecordingLink;
using tsplib_testing::RunsToEnd;
using tsplib_testing::WaitUntil;

class TraceLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceLogger::ResetForTests();
    platform::ClearDebugOutput();
  }
  void TearDown() override {
    TraceLogger::ResetForTests();
    SetTraceProviderLink(nullptr);  // waits for a TraceOut still running on the link
    TraceLogger::SetThreadStopWaitForTests(0);
  }

  void Link() { SetTraceProviderLink(&m_link); }
  // Direct output with a running logger thread, as inside TAPI's service host.
  void StartThreaded() {
    m_link.m_fHost = true;
    Link();
    ActivateTraceLogger();
    ASSERT_TRUE(TraceLogger::Get()->StartThread());
    ASSERT_TRUE(WaitUntil([] { return TraceLogger::Get()->GetState() == TraceLogger::STATE_THREADED; }));
  }
  bool LinkGot(std::u16string_view text, size_t n = 1) {
    return WaitUntil([&] { return m_link.CountWith(text) >= n; });
  }

  RecordingLink m_link;
};

TEST(TraceLineFormatTest, StampsTimeAndThreadAndEndsTheLine) {
  struct Case {
    WORD h, m, s;
    DWORD dwThreadId;
    const char16_t* text;
    const char16_t* line;
  };
  const Case cases[] = {
      {1, 2, 3, 0x1a, u"hello", u"01:02:03 01a 0026: hello\n"},
      {23, 59, 59, 0x12345, u"x", u"23:59:59 12345 74565: x\n"},
      {0, 0, 0, 5, u"ends\n", u"00:00:00 005 0005: ends\n"},
      {12, 0, 9, 0xfff, u"a\nb", u"12:00:09 fff 4095: a\nb"},  // a "\n" anywhere: none added
      {9, 30, 0, 0x100, u"", u"09:30:00 100 0256: \n"},
      // Units whose bytes hold 0x0A are no "\n".
      {1, 2, 3, 0x1a, u"\u0A0A\u0A00", u"01:02:03 01a 0026: \u0A0A\u0A00\n"},
      {1, 2, 3, 0x1a, u"\u0A0A\n", u"01:02:03 01a 0026: \u0A0A\n"},
  };
  for (const Case& c : cases) {
    SYSTEMTIME st{};
    st.wHour = c.h;
    st.wMinute = c.m;
    st.wSecond = c.s;
    EXPECT_EQ(FormatTraceLine(st, c.dwThreadId, c.text), c.line);
  }
}

TEST_F(TraceLogTest, MaskDecidesWhichLevelsAreWritten) {
  struct Case {
    bool fSetMask;
    DWORD dwMask;
    DWORD dwLevel;
    bool fWritten;
  };
  const Case cases[] = {
      {false, 0, TRC_GENERAL, true},        {false, 0, TRC_LOCKS, false},
      {false, 0, TRC_LOCKEVENTS, true},     {false, 0, TRC_STILLWAITING, true},
      {false, 0, 0x10000000, false},        {true, 0, TRC_GENERAL, false},
      {true, TRC_LOCKS, TRC_LOCKS, true},   {true, TRC_LOCKS, TRC_GENERAL, false},
      {true, 0x00B00000, TRC_PBX | TRC_GENERAL, true},  // any common bit is enough
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    TraceLogger::ResetForTests();
    if (c.fSetMask) SetTraceLevel(c.dwMask);
    const std::u16string text = platform::FormatW(u"mask case %d", i++);
    DebugTrace(c.dwLevel, u"%s", text.c_str());
    EXPECT_EQ(DebugLinesWith(text).size(), c.fWritten ? 1u : 0u);
    EXPECT_EQ(IsTraceLevelEnabled(c.dwLevel), c.fWritten);
  }
  TraceLogger::ResetForTests();
  DebugTraceBasic(u"basic %d", 7);
  EXPECT_EQ(DebugLinesWith(u": basic 7\n").size(), 1u);
}

// The place of the last assertion, for the checks that a mismatch is reported at its call.
struct AssertPlace {
  static inline std::string file;
  static inline std::string expression;
  static void Record(const char* f, int, const char* e, const char*) {
    file = f ? f : "";
    expression = e ? e : "";
  }
};

TEST_F(TraceLogTest, ArgumentsAreCheckedAgainstTheirConversions) {
  const std::u16string strOwned = u"owned";
  const std::u16string_view strView = std::u16string_view(u"viewed!").substr(0, 6);
  const std::string strNarrow = "narrow";
  const char* pszNarrow = "narrow";
  struct Case {
    std::function<void()> trace;
    const char16_t* line;          // the text the line ends with
    const char* assertion;         // the assertion raised, or nullptr
  };
  const Case cases[] = {
      {[&] { DebugTrace(TRC_GENERAL, u"%s|%s", strOwned, strView); }, u": owned|viewed\n", nullptr},
      {[&] { DebugTrace(TRC_GENERAL, u"%S %lx %d", strNarrow, DWORD{0xBEEF}, -5); }, u": narrow beef -5\n", nullptr},
      {[&] { DebugTraceBasic(u"%s", strOwned); }, u": owned\n", nullptr},
      // A narrow text for a wide %s: the conversion is printed as written, never garbage.
      {[&] { DebugTrace(TRC_GENERAL, u"wide %s.", pszNarrow); }, u": wide %s.\n", "argument matches its conversion"},
      {[&] { DebugTrace(TRC_GENERAL, u"wide %d.", int64_t{1} << 40); }, u": wide %d.\n", "argument matches its conversion"},
      {[&] { DebugTrace(TRC_GENERAL, u"one %d two %d", 1); }, u": one 1 two %d\n", "every conversion has an argument"},
      {[&] { DebugTrace(TRC_GENERAL, u"none", 1); }, u": none\n", "every argument has a conversion"},
  };
  const platform::AssertionHandler previous = platform::SetAssertionHandler(&AssertPlace::Record);
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.line));
    platform::ClearDebugOutput();
    AssertPlace::file.clear();
    AssertPlace::expression.clear();
    c.trace();
    EXPECT_EQ(DebugLinesWith(c.line).size(), 1u);
    EXPECT_EQ(AssertPlace::expression, c.assertion ? c.assertion : "");
    if (c.assertion) {
      EXPECT_NE(AssertPlace::file.find("tracelog_test.cpp"), std::string::npos) << "reported at the call";
    }
  }
  platform::SetAssertionHandler(previous);
}

TEST_F(TraceLogTest, LevelOffFormatsNothing) {
  AssertionCapture asserts;
  SetTraceLevel(TRC_GENERAL);
  // Arguments that do not match: formatting them would assert.
  DebugTrace(TRC_LOCKS, u"%d", u"text");
  DebugTraceResourceLevel(TRC_LOCKS, 101, u"text");
  EXPECT_TRUE(asserts.Taken().empty());
}

TEST_F(TraceLogTest, ResourceFormatsComeFromTheProviderStringTable) {
  m_link.m_strings[101] = u"resource %s %d";
  m_link.m_strings[102] = std::u16string(RESOURCE_FORMAT_SIZE + 10, u'r');
  Link();
  DebugTraceResource(101, u"text", 5);
  EXPECT_EQ(DebugLinesWith(u": resource text 5\n").size(), 1u);
  DebugTraceResourceLevel(TRC_LOCKS, 101, u"masked", 6);
  EXPECT_TRUE(DebugLinesWith(u"masked").empty());
  DebugTraceResource(999);
  EXPECT_EQ(DebugLinesWith(u": \n").size(), 1u) << "an unknown id gives an empty text";

  AssertionCapture asserts;
  DebugTraceResource(102);
  const std::vector<std::u16string> cut = DebugLinesWith(u"rrrr");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_NE(cut.front().find(std::u16string(RESOURCE_FORMAT_SIZE - 1, u'r') + u"\n"), std::u16string::npos);
  EXPECT_EQ(asserts.Taken(), std::vector<std::string>{"strFormat.size() < RESOURCE_FORMAT_SIZE"});

  // The entry's conversions check the arguments given with its id.
  DebugTraceResource(101, 5, u"swapped");
  EXPECT_EQ(DebugLinesWith(u": resource %s %d\n").size(), 1u);
  EXPECT_EQ(asserts.Taken().back(), "argument matches its conversion");
}

TEST_F(TraceLogTest, DefaultMaskWithoutDebugLevelAndTraceOutIgnoresTheMask) {
  Link();  // the link has no "DebugLevel"
  EXPECT_EQ(GetTraceLevel(), TRC_DEFAULT_MASK);
  SetTraceLevel(0);
  DebugTrace(TRC_GENERAL, u"silenced");
  TraceOutW(u"always");
  EXPECT_TRUE(DebugLinesWith(u"silenced").empty());
  EXPECT_EQ(DebugLinesWith(u"always").size(), 1u);
}

TEST_F(TraceLogTest, DebugLevelIsReadOnceThroughTheProvider) {
  EXPECT_EQ(GetTraceLevel(), TRC_DEFAULT_MASK) << "nothing to read before the provider links";
  m_link.m_debugLevel = 0x00000005;
  Link();
  EXPECT_EQ(GetTraceLevel(), 0x5u);
  DebugTrace(TRC_GENERAL, u"one");
  DebugTrace(TRC_LOCKS, u"two");
  EXPECT_EQ(GetTraceLevel(), 0x5u);
  EXPECT_EQ(m_link.m_iReads, 1);
}

TEST_F(TraceLogTest, SetMaskOfAllBitsSticks) {
  m_link.m_debugLevel = 0x1;
  Link();
  SetTraceLevel(0xFFFFFFFF);
  EXPECT_EQ(GetTraceLevel(), 0xFFFFFFFFu);
  DebugTrace(0x10000000, u"top level");
  EXPECT_EQ(DebugLinesWith(u"top level").size(), 1u);
  EXPECT_EQ(GetTraceLevel(), 0xFFFFFFFFu);
  EXPECT_EQ(m_link.m_iReads, 0) << "a set mask is not replaced by the registry value";
}

TEST_F(TraceLogTest, OutputFollowsTheLoggerState) {
  Link();
  DebugTrace(TRC_GENERAL, u"before activation");
  EXPECT_EQ(DebugLinesWith(u"before activation").size(), 1u);
  EXPECT_EQ(m_link.CountWith(u"before activation"), 0u) << "state 0: debugger output only";

  ActivateTraceLogger();
  EXPECT_FALSE(TraceLogger::Get()->StartThread()) << "no logger thread outside TAPI's host";
  DebugTrace(TRC_GENERAL, u"direct line");
  ASSERT_EQ(m_link.CountWith(u"direct line"), 1u);
  EXPECT_EQ(m_link.Lines().back().dwThreadId, GetCurrentThreadId());
  EXPECT_EQ(TraceLogger::Get()->GetState(), TraceLogger::STATE_DIRECT);
}

TEST_F(TraceLogTest, AfterDestroyTracesDoNothingAndTraceOutGoesStraightOut) {
  Link();
  ActivateTraceLogger();
  TraceLogger::Destroy();
  EXPECT_EQ(TraceLogger::Get(), nullptr) << "no logger is created again";
  DebugTrace(TRC_GENERAL, u"after destroy");
  SetTraceLevel(0x1234);
  EXPECT_EQ(GetTraceLevel(), 0u);
  TraceOutW(u"raw text");
  EXPECT_TRUE(DebugLinesWith(u"after destroy").empty());
  const std::vector<std::u16string> raw = DebugLinesWith(u"raw text");
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw.front(), u"raw text") << "unchanged: no stamp";
  ASSERT_EQ(m_link.CountWith(u"raw text"), 1u);
  EXPECT_EQ(m_link.Lines().back().text, u"raw text");
}

TEST_F(TraceLogTest, LoggerThreadHandsOutLinesInOrderAndFlushesOnShutdown) {
  StartThreaded();
  EXPECT_FALSE(TraceLogger::Get()->StartThread()) << "one logger thread only";
  constexpr int kLines = 200;
  for (int i = 0; i < kLines; ++i) DebugTrace(TRC_GENERAL, u"queued %d\n", i);
  TraceLogger::Destroy();

  std::vector<int> order;
  for (const RecordingLink::Line& line : m_link.Lines()) {
    int n = 0;
    if (line.text.find(u"queued ") == std::u16string::npos) continue;
    EXPECT_NE(line.dwThreadId, GetCurrentThreadId()) << "TraceOut runs in the logger thread";
    n = std::stoi(platform::WideToUtf8(line.text.substr(line.text.find(u"queued ") + 7)));
    order.push_back(n);
  }
  ASSERT_EQ(order.size(), static_cast<size_t>(kLines)) << "shutdown hands out every queued line";
  for (int i = 0; i < kLines; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(m_link.CountWith(u"DebugLoggerThread("), 2u) << "starting and ending lines";
}

// The queue keeps lines back to back with their lengths: lines longer than 16 bits of length,
// empty ones and ones beyond the BMP come out of the logger thread exact and in order.
TEST_F(TraceLogTest, QueuedLinesComeOutExact) {
  StartThreaded();
  const std::u16string texts[] = {u"first", std::u16string(70000, u'\u0A0A') + u"long", u"", u"pair \U0001F600 end",
                                  std::u16string(65535, u'y')};
  for (const std::u16string& text : texts) TraceOutW(text.c_str());
  TraceLogger::Destroy();
  std::vector<std::u16string> got;
  for (const RecordingLink::Line& line : m_link.Lines()) {
    if (line.text.find(u"DebugLoggerThread(") != std::u16string::npos) continue;
    got.push_back(line.text.substr(line.text.find(u": ") + 2));
  }
  std::vector<std::u16string> expected;
  for (const std::u16string& text : texts) expected.push_back(text + u"\n");
  EXPECT_EQ(got, expected);
}

TEST_F(TraceLogTest, OverloadedThreadGivesUpOnceAndLaterLinesGoDirect) {
  StartThreaded();
  m_link.HoldOn(u"hold here");
  DebugTrace(TRC_GENERAL, u"hold here");
  ASSERT_TRUE(WaitUntil([&] { return m_link.m_fHeld.load(); }));
  for (size_t i = 0; i <= TraceLogger::MAX_QUEUED_LINES; ++i) DebugTrace(TRC_GENERAL, u"flood");
  EXPECT_EQ(TraceLogger::Get()->GetQueuedLineCount(), TraceLogger::MAX_QUEUED_LINES + 1);
  m_link.Release();

  ASSERT_TRUE(LinkGot(u"Trace log thread terminated due to too much trace activity."));
  ASSERT_TRUE(WaitUntil([] { return TraceLogger::Get()->GetState() == TraceLogger::STATE_DIRECT_AGAIN; }));
  DebugTrace(TRC_GENERAL, u"after the flood");
  ASSERT_EQ(m_link.CountWith(u"after the flood"), 1u);
  EXPECT_EQ(m_link.Lines().back().dwThreadId, GetCurrentThreadId());
  EXPECT_EQ(m_link.CountWith(u": flood\n"), 0u) << "the queued lines are discarded";
  EXPECT_EQ(m_link.CountWith(u"cannot keep up"), 1u);
  EXPECT_EQ(TraceLogger::Get()->GetQueuedLineCount(), 0u);
}

TEST_F(TraceLogTest, ShutdownThatGivesUpLeavesTheQueueToTheThread) {
  StartThreaded();
  TraceLogger::SetThreadStopWaitForTests(20);
  m_link.HoldOn(u"slow line");
  DebugTrace(TRC_GENERAL, u"slow line");
  ASSERT_TRUE(WaitUntil([&] { return m_link.m_fHeld.load(); }));
  for (int i = 0; i < 50; ++i) DebugTrace(TRC_GENERAL, u"late %d", i);

  TraceLogger::Destroy();  // the thread is still inside TraceOut
  EXPECT_EQ(DebugLinesWith(u"did not end in time").size(), 1u);
  m_link.Release();
  // The thread goes on with the queue it shares; freed memory would show here under ASan.
  EXPECT_TRUE(LinkGot(u"late 49"));
}

TEST_F(TraceLogTest, UnlinkingWaitsForATraceOutThatIsRunning) {
  StartThreaded();
  m_link.HoldOn(u"in flight");
  std::atomic<bool> fFinished{false};
  m_link.m_onLine = [&fFinished](const std::u16string& text) {
    if (text.find(u"in flight") != std::u16string::npos) fFinished = true;
  };
  DebugTrace(TRC_GENERAL, u"in flight");
  ASSERT_TRUE(WaitUntil([&] { return m_link.m_fHeld.load(); }));
  std::atomic<bool> fFinishedAtUnlink{false};
  std::atomic<bool> fUnlinking{false};
  std::thread unlinker([&] {
    fUnlinking = true;
    SetTraceProviderLink(nullptr);
    fFinishedAtUnlink = fFinished.load();
  });
  ASSERT_TRUE(WaitUntil([&] { return fUnlinking.load(); }));
  Sleep(20);  // lets the unlink reach the link lock before TraceOut goes on
  m_link.Release();
  unlinker.join();
  EXPECT_TRUE(fFinishedAtUnlink) << "the provider could be gone while its TraceOut still runs";
  DebugTrace(TRC_GENERAL, u"after unlink");
  TraceLogger::Destroy();
  EXPECT_EQ(m_link.CountWith(u"after unlink"), 0u);
}

TEST_F(TraceLogTest, OverlongTextIsWrittenCutThenAsserted) {
  AssertionCapture asserts;
  const std::u16string strLong(TraceLogger::DBUFFER_SIZE + 100, u'x');
  EXPECT_TRUE(RunsToEnd([&] { DebugTrace(TRC_GENERAL, u"%s", strLong.c_str()); }));
  // The cut line comes out whole, and the assertion's own line does not replace it.
  const std::vector<std::u16string> lines = DebugLinesWith(u"xxxx");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines.front().find(std::u16string(TraceLogger::DBUFFER_SIZE - 1, u'x') + u"\n"), std::u16string::npos);
  EXPECT_EQ(lines.front().find(std::u16string(TraceLogger::DBUFFER_SIZE, u'x')), std::u16string::npos);
  EXPECT_EQ(DebugLinesWith(u"Assert(strText.size() < DBUFFER_SIZE) failed").size(), 1u);
  EXPECT_EQ(asserts.Taken(), std::vector<std::string>{"strText.size() < DBUFFER_SIZE"});
}

// A provider that routes the formatter's own assertions into the frame's handler: the handler
// traces while the first line is being formatted.
void FrameHandler(const char* file, int line, const char* expression, const char*) {
  static thread_local bool t_fInside = false;
  if (t_fInside) return;  // DebugAssertFailed reports to the platform again
  t_fInside = true;
  DebugAssertFailed(file, line, expression);
  t_fInside = false;
}

TEST_F(TraceLogTest, AssertionInsideTheFormatterKeepsTheLine) {
  Link();
  ActivateTraceLogger();
  const platform::AssertionHandler previous = platform::SetAssertionHandler(&FrameHandler);
  // An unknown conversion raises an assertion in the middle of the line.
  const bool fEnded = RunsToEnd([] { DebugTrace(TRC_GENERAL, u"before %y after %d", 42); });
  platform::SetAssertionHandler(previous);
  ASSERT_TRUE(fEnded) << "deadlock";
  const std::vector<std::u16string> lines = DebugLinesWith(u"before ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines.front().find(u"after 42"), std::u16string::npos) << "line overwritten: " << platform::WideToUtf8(lines.front());
  EXPECT_EQ(DebugLinesWith(u"Assert(").size(), 1u);
  EXPECT_EQ(m_link.CountWith(u"after 42"), 1u);
}

TEST_F(TraceLogTest, TraceOutThatAssertsWhileTheThreadStopsDoesNotDeadlock) {
  AssertionCapture asserts;
  StartThreaded();
  m_link.HoldOn(u"hold");
  m_link.m_onLine = [](const std::u16string& text) {
    if (text.find(u"boom") != std::u16string::npos) DebugAssertFailed("sink.cpp", 7, "sink failed");
  };
  DebugTrace(TRC_GENERAL, u"hold");
  ASSERT_TRUE(WaitUntil([&] { return m_link.m_fHeld.load(); }));
  DebugTrace(TRC_GENERAL, u"boom");
  // The shutdown stops the thread while "boom" is still queued; its TraceOut asserts from the
  // logger thread in the stopping state, which must not wait for its own end.
  std::thread releaser([&] {
    WaitUntil([] { return TraceLogger::Get() == nullptr || TraceLogger::Get()->GetState() == TraceLogger::STATE_STOPPING; });
    m_link.Release();
  });
  EXPECT_TRUE(RunsToEnd([] { TraceLogger::Destroy(); }));
  releaser.join();
  EXPECT_TRUE(DebugLinesWith(u"did not end in time").empty());
  EXPECT_EQ(m_link.CountWith(u"Assert(sink failed) failed, sink.cpp at 7"), 1u);
  EXPECT_EQ(asserts.Taken(), std::vector<std::string>{"sink failed"});
}

TEST_F(TraceLogTest, AssertionHandlerTracesAndShowsTheBox) {
  AssertionCapture asserts;
  SetLastError(ERROR_FILE_NOT_FOUND);
  DebugAssertFailed("unit.cpp", 12, "pThing != NULL");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "the caller's last error survives";
  EXPECT_EQ(DebugLinesWith(u": Assert(pThing != NULL) failed, unit.cpp at 12\r\n").size(), 1u);
  const std::vector<std::u16string> box = DebugLinesWith(u"MessageBox [ASSERTION FAILURE]");
  ASSERT_EQ(box.size(), 1u);
  EXPECT_NE(box.front().find(u"Debug Assertion Failed!\n\nProgram : "), std::u16string::npos);
  EXPECT_NE(box.front().find(u"File : unit.cpp\nLine : 12\nExpression : pThing != NULL\nLast Error (0x00000002) : "),
            std::u16string::npos);
  EXPECT_EQ(asserts.Taken(), std::vector<std::string>{"pThing != NULL"});

  DebugAssertFailed("unit.cpp", 13, nullptr);
  EXPECT_EQ(DebugLinesWith(u"Assert(FALSE) failed, unit.cpp at 13").size(), 1u);
}

// Each thread builds its lines in one buffer it keeps: a text past the size the buffer keeps, a
// short one after it, characters outside the BMP, and a line traced by a debugger-output listener
// while the buffer holds another all come out exact.
TEST_F(TraceLogTest, TheReusedLineBufferKeepsEveryLineExact) {
  Link();
  ActivateTraceLogger();
  const std::u16string huge = u"huge " + std::u16string(3 * TraceLogger::DBUFFER_SIZE, u'\u20AC');
  const std::u16string texts[] = {huge, u"short", u"pair \U0001F600\U0010FFFF end", u"outer"};
  platform::SetDebugOutputListener([](std::u16string_view text) {
    if (text.find(u"outer") != std::u16string_view::npos) TraceOutW(u"nested");
  });
  for (const std::u16string& text : texts) TraceOutW(text.c_str());
  platform::SetDebugOutputListener(nullptr);

  std::vector<std::u16string> got;
  for (const RecordingLink::Line& line : m_link.Lines()) got.push_back(line.text.substr(line.text.find(u": ") + 2));
  const std::vector<std::u16string> expected = {huge + u"\n", u"short\n", u"pair \U0001F600\U0010FFFF end\n",
                                                u"nested\n", u"outer\n"};
  EXPECT_EQ(got, expected);
}

// A thread-local object made before the thread's first line outlives the thread's line buffer and
// stamp (they go in the reverse order they came); a line it traces when it goes is still written
// whole. The main thread meets the same at exit, tracing from an exit handler or a static
// object's destructor.
TEST_F(TraceLogTest, ALineTracedAfterTheThreadsBuffersWentIsWritten) {
  Link();
  ActivateTraceLogger();
  struct TracesWhenItGoes {
    ~TracesWhenItGoes() { DebugTrace(TRC_GENERAL, u"traced at thread end: %s", std::u16string(u"a text").c_str()); }
  };
  std::thread([] {
    thread_local TracesWhenItGoes last;
    (void)last;
    DebugTrace(TRC_GENERAL, u"traced while running");
  }).join();
  EXPECT_EQ(m_link.CountWith(u"traced while running\n"), 1u);
  EXPECT_EQ(m_link.CountWith(u"traced at thread end: a text\n"), 1u);
}

// Nobody reads the debugger output: lines still reach TraceOut exactly.
TEST_F(TraceLogTest, LinesReachTraceOutWhenNobodyReadsTheDebuggerOutput) {
  if (std::getenv("BRENMOOR_DEBUG_OUTPUT")) GTEST_SKIP() << "stderr reads the debugger output";
  Link();
  platform::KeepDebugOutputEntries(false);
  DebugTrace(TRC_GENERAL, u"unread before activation");
  ActivateTraceLogger();
  DebugTrace(TRC_GENERAL, u"line %d of %s", 1, u"\U0001F600");
  platform::KeepDebugOutputEntries(true);
  EXPECT_EQ(m_link.CountWith(u"unread before activation"), 0u);
  ASSERT_EQ(m_link.Lines().size(), 1u);
  const std::u16string line = m_link.Lines().back().text;
  EXPECT_EQ(line.substr(line.find(u": ") + 2), u"line 1 of \U0001F600\n");
}

// A line goes to the sinks that read it and is not built when none does: the provider's TraceOut
// that wants no lines (its trace file off) and an unread debugger output make the level test say
// no, so that callers build no arguments either.
TEST_F(TraceLogTest, LinesGoOnlyToTheSinksThatReadThem) {
  if (std::getenv("BRENMOOR_DEBUG_OUTPUT")) GTEST_SKIP() << "stderr reads the debugger output";
  struct Case {
    bool fTraceOutWanted;
    bool fListener;
    bool fEnabled;  // IsTraceLevelEnabled
    bool fToTraceOut;
    bool fToListener;
  };
  const Case cases[] = {
      {true, false, true, true, false},
      {false, false, false, false, false},
      {false, true, true, false, true},
      {true, true, true, true, true},
  };
  Link();
  ActivateTraceLogger();
  platform::KeepDebugOutputEntries(false);
  std::vector<std::u16string> heard;
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    SetTraceOutWanted(c.fTraceOutWanted);
    if (c.fListener) platform::SetDebugOutputListener([&heard](std::u16string_view text) { heard.emplace_back(text); });
    const std::u16string text = platform::FormatW(u"sink case %d", i++);
    EXPECT_EQ(IsTraceLevelEnabled(TRC_GENERAL), c.fEnabled);
    DebugTrace(TRC_GENERAL, u"%s", text);
    TraceOutW(text.c_str());
    platform::SetDebugOutputListener(nullptr);
    EXPECT_EQ(m_link.CountWith(text), c.fToTraceOut ? 2u : 0u);
    size_t nHeard = 0;
    for (const std::u16string& line : heard) nHeard += line.find(text + u"\n") != std::u16string::npos;
    EXPECT_EQ(nHeard, c.fToListener ? 2u : 0u);
  }
  platform::KeepDebugOutputEntries(true);
  SetTraceProviderLink(nullptr);
  Link();
  EXPECT_EQ(IsTraceLevelEnabled(TRC_GENERAL), true) << "a newly registered link wants lines";
}

// Each thread's lines carry its own id, and the stamp a thread keeps from line to line follows
// the clock into the next second.
TEST_F(TraceLogTest, StampsNameTheirThreadAndFollowTheClock) {
  // The stamp of the one line that holds the text, and the stamp it should be at one of the times.
  const auto stampOf = [](const std::u16string& text) {
    const std::vector<std::u16string> lines = DebugLinesWith(text);
    return lines.size() == 1 ? lines.front().substr(0, lines.front().find(text)) : u"(missing)";
  };
  const auto stampAt = [](const SYSTEMTIME& st, DWORD dwThreadId) {
    const std::u16string line = FormatTraceLine(st, dwThreadId, u"");
    return line.substr(0, line.size() - 1);
  };
  const auto traceTimed = [&](const std::u16string& text) {
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    DebugTrace(TRC_GENERAL, u"%s", text);
    GetLocalTime(&after);
    const std::u16string stamp = stampOf(text);
    EXPECT_TRUE(stamp == stampAt(before, GetCurrentThreadId()) || stamp == stampAt(after, GetCurrentThreadId()))
        << platform::WideToUtf8(stamp);
    return before.wSecond;
  };

  DWORD dwOther = 0;
  std::thread other([&] {
    dwOther = GetCurrentThreadId();
    traceTimed(u"from the other thread");
  });
  other.join();
  const WORD wFirst = traceTimed(u"from this thread, first");
  EXPECT_NE(dwOther, GetCurrentThreadId());
  SYSTEMTIME now;
  ASSERT_TRUE(WaitUntil([&] {
    GetLocalTime(&now);
    return now.wSecond != wFirst;
  }));
  traceTimed(u"from this thread, a second later");
}

// Lines of several threads through the logger thread: every line once, exact, each thread's in
// the order it wrote them.
TEST_F(TraceLogTest, ConcurrentTracersKeepTheirLinesAndTheirOrder) {
  StartThreaded();
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  std::vector<std::thread> tracers;
  for (int t = 0; t < kThreads; ++t)
    tracers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) DebugTrace(TRC_GENERAL, u"tracer %d \U0001F600 %s line %d", t, std::u16string(t * 40, u'x'), i);
    });
  for (std::thread& t : tracers) t.join();
  TraceLogger::Destroy();

  int next[kThreads] = {};
  for (const RecordingLink::Line& line : m_link.Lines()) {
    const size_t at = line.text.find(u"tracer ");
    if (at == std::u16string::npos) continue;
    const int t = line.text[at + 7] - u'0';
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(line.text.substr(at), platform::FormatW(u"tracer %d \U0001F600 %s line %d\n", t,
                                                      std::u16string(t * 40, u'x'), next[t]));
    ++next[t];
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines) << "tracer " << t;
}

TEST_F(TraceLogTest, ConcurrentDestroysFreeTheLoggerOnce) {
  StartThreaded();
  for (int i = 0; i < 20; ++i) DebugTrace(TRC_GENERAL, u"pending %d", i);
  std::vector<std::thread> destroyers;
  for (int t = 0; t < 3; ++t) destroyers.emplace_back([] { TraceLogger::Destroy(); });
  for (std::thread& t : destroyers) t.join();
  EXPECT_EQ(TraceLogger::Get(), nullptr);
  EXPECT_EQ(m_link.CountWith(u"pending 19"), 1u);
}

TEST_F(TraceLogTest, ConcurrentTracingWhileTheLoggerIsDestroyed) {
  StartThreaded();
  std::atomic<bool> fStop{false};
  std::vector<std::thread> tracers;
  for (int t = 0; t < 4; ++t)
    tracers.emplace_back([&fStop, t] {
      for (int i = 0; !fStop; ++i) {
        DebugTrace(TRC_GENERAL, u"tracer %d line %d", t, i);
        if (i % 16 == 0) GetTraceLevel();
      }
    });
  ASSERT_TRUE(LinkGot(u"tracer 3 line 20"));
  TraceLogger::Destroy();
  fStop = true;
  for (std::thread& t : tracers) t.join();
  EXPECT_EQ(TraceLogger::Get(), nullptr);
}

}  // namespace
