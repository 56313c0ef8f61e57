// CTSPServiceProvider as it is built: the settings of the product key, the trace mask, the
// process-id note, the install folder, the hourly trace file and numbers left as dialled.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "brenmoor_testing/temp_root.h"
#include "crash_handler.h"
#include "pbx_namespaces.h"
#include "platform/clock.h"
#include "platform/diag.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/process.h"
#include "regkey.h"
#include "tracelog.h"
#include "trace_file.h"
#include "tsp_provider.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing file fails the caller's
// comparison and not the read.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The mask drops the file type and keeps the permission bits: a regular file with mode 0100600
// gives 0600. A missing file gives 0, which no test expects.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool DebugOutputHas(std::u16string_view text) {
  for (const std::u16string& entry : platform::DebugOutputEntries())
    if (entry.find(text) != std::u16string::npos) return true;
  return false;
}

// The weekday is taken as given, not worked out from the date. The default 2 is Tuesday, right for
// 3 May 2011; it matters only where the time is written out as text.
SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD dayOfWeek = 2) {
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  time.wDayOfWeek = dayOfWeek;
  return time;
}

// The constructor builds no provider, because the provider reads the product key while it is
// constructed: a test writes its settings first and then calls Build().
class ProviderObjectTest : public ::testing::Test {
 protected:
  ProviderObjectTest() {
    TraceLogger::ResetForTests();
    platform::ClearDebugOutput();
  }

  // The new provider is constructed before the assignment destroys an old one. Tests that build in
  // a loop therefore reset sp_ themselves, so that two never exist at once.
  void Build() { sp_ = std::make_unique<CTSPServiceProvider>(); }
  // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
  // the value unset.
  void SetProductValue(LPCWSTR name, DWORD type, const void* data, DWORD size) {
    ASSERT_TRUE(ProviderKey().writeValue(name, type, data, size));
  }
  void SetProductDword(LPCWSTR name, DWORD value) { ASSERT_TRUE(ProviderKey().writeDword(name, value)); }
  std::string Native(const char* below) const { return root_.path() + below; }

  brenmoor_testing::TempRoot root_;
  std::unique_ptr<CTSPServiceProvider> sp_;
};

TEST_F(ProviderObjectTest, WithoutAnInstallFolderTheDefaultsServe) {
  Build();
  EXPECT_EQ(std::u16string(sp_->GetUIDllName()), u".\\brenmoorUI.DLL");
  EXPECT_EQ(CTSPServiceProvider::GetInstalledPath(u"x.log"), u"C:\\x.log");
  EXPECT_TRUE(DebugOutputHas(u"WARNING: no installed path found in registry"));
  EXPECT_EQ(GetTraceLevel(), CTSPServiceProvider::kInitialTraceMask);
  EXPECT_TRUE(sp_->ShowForwardStatus());
  EXPECT_TRUE(sp_->WritesTraceFile());
  EXPECT_EQ(std::u16string(sp_->GetProviderKeyName()), u"morvaselkin\u00AE PBX TAPI Service Provider");
  // The first provider object of the process installs the crash filter (later ones leave it).
  const CrashHandler::Settings* crash = CrashHandler::CurrentSettings();
  ASSERT_NE(crash, nullptr);
  EXPECT_EQ(crash->applicationName, "zor");
  EXPECT_EQ(crash->dumpFolder, "C:\\");
  EXPECT_EQ(crash->debugHelpFolder, "C:\\");
  EXPECT_EQ(crash->buildTag, "09-5993");
}

TEST_F(ProviderObjectTest, AnEmptyInstallFolderCountsAsMissing) {
  ASSERT_TRUE(ProviderKey().writeString(u"installedToPath", u""));
  Build();
  EXPECT_EQ(std::u16string(sp_->GetUIDllName()), u".\\brenmoorUI.DLL");
}

TEST_F(ProviderObjectTest, TheInstallFolderHoldsTheUiLibraryAndTheTraceFiles) {
  ASSERT_TRUE(ProviderKey().writeString(u"installedToPath", u"c:\\zor"));
  Build();
  EXPECT_EQ(std::u16string(sp_->GetUIDllName()), u"c:\\zor\\brenmoorUI.DLL");
  DebugTrace(TRC_ERRORS, u"a line for the file");
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const std::string file = Native("/c/zor/") + platform::WideToUtf8(HourlyTraceFile::FileName(now));
  // The hour may have turned between the line and GetLocalTime: then the line is in the
  // previous hour's file, which this test does not look for.
  if (Exists(file)) {
    EXPECT_NE(ReadFile(file).find("a line for the file"), std::string::npos);
    EXPECT_EQ(ModeOf(file), 0600u);
  }
}

TEST_F(ProviderObjectTest, TheProcessIdNoteIsPrivate) {
  Build();
  const std::string note = Native("/c/zor.txt");
  const DWORD pid = GetCurrentProcessId();
  // The note holds the process id twice, in decimal and in hexadecimal, and nothing else; the
  // comparison covers the whole file.
  EXPECT_EQ(ReadFile(note), platform::FormatA("zor pid: %d (0x%x)\n", pid, pid));
  EXPECT_EQ(ModeOf(note), 0600u);
}

TEST_F(ProviderObjectTest, AProcessIdNoteThatCannotBeWrittenIsTracedOnly) {
  ASSERT_TRUE(platform::CreateDirectories(u"c:\\zor.txt"));  // a folder where the note goes
  Build();
  EXPECT_TRUE(DebugOutputHas(u"failed writing pid, fopen failed"));
}

TEST_F(ProviderObjectTest, NoTraceFileWhenSwitchedOff) {
  SetProductDword(u"DoTraceFile", 0);
  Build();
  EXPECT_FALSE(sp_->WritesTraceFile());
  DebugTrace(TRC_ERRORS, u"only to the debugger");
  EXPECT_TRUE(DebugOutputHas(u"only to the debugger"));
  EXPECT_TRUE(DebugOutputHas(u"DoTraceFile(0)"));
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // Without an install folder the trace file would be made directly on drive C, so that is where
  // its absence is checked.
  EXPECT_FALSE(Exists(Native("/c/") + platform::WideToUtf8(HourlyTraceFile::FileName(now))));
}

// With the file off and nobody at the debugger output a trace line has no reader: the level test
// says so and the line is not built. With the file on, TraceOut reads every line.
TEST_F(ProviderObjectTest, TracesCostNothingWhenNoSinkReadsThem) {
  // With this variable set, stderr is a reader of its own, and the state without any reader cannot
  // be brought about.
  if (std::getenv("BRENMOOR_DEBUG_OUTPUT")) GTEST_SKIP() << "stderr reads the debugger output";
  for (const DWORD dwTraceFile : {0u, 1u}) {
    SCOPED_TRACE(dwTraceFile);
    SetProductDword(u"DoTraceFile", dwTraceFile);
    Build();
    // Entries kept for the tests count as a reader too. Switching them off leaves the trace file
    // as the only possible sink, so the level test must answer false for 0 and true for 1.
    platform::KeepDebugOutputEntries(false);
    EXPECT_EQ(IsTraceLevelEnabled(TRC_ERRORS), dwTraceFile != 0);
    // Must be switched on again: the setting is not the fixture's, and later tests search the kept
    // entries.
    platform::KeepDebugOutputEntries(true);
    EXPECT_TRUE(IsTraceLevelEnabled(TRC_ERRORS)) << "the debugger output reads";
    // The provider goes before the logger is reset, so the next round starts with neither and
    // takes up its own DoTraceFile value.
    sp_.reset();
    TraceLogger::ResetForTests();
  }
}

struct ForwardStatusCase {
  const char* what;
  DWORD type;  // REG_NONE: not set
  DWORD value;
  bool expected;
};

// Only a value of type DWORD can switch the status off; a missing value or one of another type
// leaves it on.
TEST_F(ProviderObjectTest, ShowForwardStatusFollowsAReadableDword) {
  const ForwardStatusCase cases[] = {
      {"missing", REG_NONE, 0, true},
      {"zero", REG_DWORD, 0, false},
      {"one", REG_DWORD, 1, true},
      {"binary", REG_BINARY, 0, true},
  };
  for (const ForwardStatusCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous row stored; otherwise a row with REG_NONE would read that value
    // instead of none.
    ProviderKey().removeValue(u"ShowForwardStatus");
    // The binary row stores four zero bytes. Read as a number they would give false, so the
    // expected true shows that the type decides and not the content.
    if (c.type != REG_NONE) SetProductValue(u"ShowForwardStatus", c.type, &c.value, sizeof c.value);
    platform::ClearDebugOutput();
    TraceLogger::ResetForTests();
    Build();
    EXPECT_EQ(sp_->ShowForwardStatus(), c.expected);
    if (c.type == REG_BINARY) {
      // 3 is REG_BINARY, the type found, and 4 is REG_DWORD, the type asked for.
      EXPECT_TRUE(DebugOutputHas(u"type mismatch (is 3, requested 4"));
    }
    sp_.reset();
  }
}

// An unset optional leaves the registry value absent, while an empty string is written as an empty
// value; both must end in the default.
struct NamespaceCase {
  const char* what;
  std::optional<std::u16string> method, port;  // nullopt: not set
  std::string expectedMethod, expectedPort;
  const char16_t* trace;
};

// The PBX's SOAP namespaces come from the product key; what is missing, empty or would break
// the request's headers falls back to the library's default, one value at a time.
TEST_F(ProviderObjectTest, PbxNamespacesComeFromTheProductKey) {
  const std::string defMethod = pbxsoap::kDefaultMethodNamespace, defPort = pbxsoap::kDefaultPortNamespace;
  const NamespaceCase cases[] = {
      {"missing", std::nullopt, std::nullopt, defMethod, defPort, u"No PbxMethodNamespace setting in registry"},
      {"both set", u"urn:lab:pbx:m", u"http://lab.example/pbx/p", "urn:lab:pbx:m", "http://lab.example/pbx/p",
       u"found PbxPortNamespace=http://lab.example/pbx/p in registry"},
      {"only the port", std::nullopt, u"urn:lab:p", defMethod, "urn:lab:p", u"No PbxMethodNamespace setting"},
      {"empty", u"", u"urn:lab:p", defMethod, "urn:lab:p", u"No PbxMethodNamespace setting"},
      {"a quote and a line break", u"urn:x\"\r\nX-Evil: 1", u"urn:lab:p", defMethod, "urn:lab:p",
       u"PbxMethodNamespace in registry is not a usable namespace URI, using default"},
      {"a blank", u"urn:lab:p", u"urn:a b", "urn:lab:p", defPort, u"PbxPortNamespace in registry is not a usable"},
      {"too long", std::u16string(256, u'a'), u"urn:lab:p", defMethod, "urn:lab:p", u"not a usable namespace"},
  };
  SetProductDword(u"DoTraceFile", 0);  // trace lines go to the debugger output
  for (const NamespaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The namespaces are process-wide and outlast a provider. Starting from a value no row expects
    // shows whether Build() set both, even where the default is the result.
    pbxsoap::SetNamespaces({"urn:left:over", "urn:left:over"});
    for (const auto& [name, value] : {std::pair{CTSPServiceProvider::kMethodNamespaceValue, c.method},
                                      std::pair{CTSPServiceProvider::kPortNamespaceValue, c.port}}) {
      ProviderKey().removeValue(name);
      if (value) {
        ASSERT_TRUE(ProviderKey().writeString(name, *value));
      }
    }
    platform::ClearDebugOutput();
    TraceLogger::ResetForTests();
    Build();
    const pbxsoap::Namespaces now = pbxsoap::CurrentNamespaces();
    EXPECT_EQ(now.method, c.expectedMethod);
    EXPECT_EQ(now.port, c.expectedPort);
    // The first trace tells why a value was taken or passed over; the next one must name the pair
    // that is finally in use.
    EXPECT_TRUE(DebugOutputHas(c.trace));
    EXPECT_TRUE(DebugOutputHas(platform::Utf8ToWide("SOAP namespaces: method " + c.expectedMethod + ", port " +
                                                    c.expectedPort)));
    sp_.reset();
  }
  // Keeps the last row's namespaces from reaching tests that run later in this process.
  pbxsoap::SetNamespaces({});
}

TEST_F(ProviderObjectTest, AProcessorMaskWithNoProcessorLeavesTheAffinityAlone) {
  DWORD_PTR before = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &before, &system));
  if (system == ~DWORD_PTR{0}) GTEST_SKIP() << "every mask bit is a processor here";
  // Bit 31 lies outside the system mask on any machine with fewer than 32 processors.
  if (system & (DWORD_PTR{1} << 31)) GTEST_SKIP() << "bit 31 is a processor here";
  // Bit 31 alone: no processor of this machine is in the mask, so setting it must fail. The
  // provider is still built and the affinity read before Build() has to be unchanged.
  SetProductDword(u"ProcessorMask", 0x80000000);
  Build();
  EXPECT_TRUE(DebugOutputHas(u"SetProcessAffinityMask failed"));
  DWORD_PTR after = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &after, &system));
  EXPECT_EQ(after, before);
}

TEST_F(ProviderObjectTest, CallIdsStartSmallAndCountUp) {
  Build();
  // The first id is not fixed, only its range; the one after it must be exactly one higher, such
  // as 501 after 500.
  const DWORD first = sp_->NextCallID();
  EXPECT_GE(first, 2u);
  EXPECT_LE(first, 32768u);
  EXPECT_EQ(sp_->NextCallID(), first + 1);
}

TEST_F(ProviderObjectTest, NumbersStayAsDialled) {
  Build();
  for (const char16_t* number : {u"+49 (30) 123-45", u"0", u"*21#", u""})
    EXPECT_EQ(sp_->ConvertDialableToCanonical(number, 49, false), number);
  // A null number is accepted and gives an empty string, the same result as an empty number.
  EXPECT_EQ(sp_->ConvertDialableToCanonical(nullptr), u"");
}

// ---- the hourly trace file -------------------------------------------------------------

class TraceFileTest : public ::testing::Test {
 protected:
  // The function returned keeps the folder as a bare pointer, so the text must outlive the trace
  // file that calls it; the string literals passed here do.
  HourlyTraceFile::PathOf InFolder(const char16_t* folder) {
    return [folder](LPCWSTR name) { return std::u16string(folder) + u"\\" + name; };
  }
  std::string Native(const char* below) const { return root_.path() + below; }

  brenmoor_testing::TempRoot root_;
};

// A name carries the date and the hour, padded to two digits, but neither minutes nor seconds:
// 00:59:59 still belongs to hour 00. The time text pads the day with a blank instead and ends in a
// line break.
TEST_F(TraceFileTest, NamesFollowTheLocalHour) {
  EXPECT_EQ(HourlyTraceFile::FileName(At(2011, 5, 3, 14, 0, 0)), u"zor-2011-05-03-14.log");
  EXPECT_EQ(HourlyTraceFile::FileName(At(2026, 12, 31, 0, 59, 59)), u"zor-2026-12-31-00.log");
  EXPECT_EQ(HourlyTraceFile::TimeText(At(2011, 5, 3, 14, 2, 9, 2)), "Tue May  3 14:02:09 2011\n");
}

struct HourCase {
  const char* what;
  SYSTEMTIME first;
  SYSTEMTIME second;
  bool sameFile;
};

// The two "same hour" rows guard against comparing the hour alone: 10 o'clock on the 3rd and on
// the 4th must not share a file.
TEST_F(TraceFileTest, ANewHourOrDateStartsANewFile) {
  const HourCase cases[] = {
      {"within the hour", At(2011, 5, 3, 10, 0, 1), At(2011, 5, 3, 10, 59, 59), true},
      {"next hour", At(2011, 5, 3, 10, 59, 59), At(2011, 5, 3, 11, 0, 0), false},
      {"next day, same hour", At(2011, 5, 3, 10, 0, 0), At(2011, 5, 4, 10, 0, 0), false},
      {"next month, same day and hour", At(2011, 5, 3, 10, 0, 0), At(2011, 6, 3, 10, 0, 0), false},
      {"next year", At(2011, 5, 3, 10, 0, 0), At(2012, 5, 3, 10, 0, 0), false},
  };
  for (const HourCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets a folder named after its label, so rows with the same first hour do not append
    // to one another's files.
    const std::u16string folder = platform::Utf8ToWide(std::string("c:\\") + c.what);
    HourlyTraceFile file([&](LPCWSTR name) { return folder + u"\\" + name; });
    file.Write(c.first, u"first\n");
    file.Write(c.second, u"second\n");
    // Closed before reading, so that both lines are on disk whichever file they went to.
    file.Close();
    const std::string base = root_.path() + "/c/" + c.what + "/";
    const std::string firstText = ReadFile(base + platform::WideToUtf8(HourlyTraceFile::FileName(c.first)));
    const std::string secondText = ReadFile(base + platform::WideToUtf8(HourlyTraceFile::FileName(c.second)));
    EXPECT_NE(firstText.find("first\n"), std::string::npos);
    EXPECT_NE(secondText.find("second\n"), std::string::npos);
    // In the same hour both searches must stop at the same place, and the check above has already
    // found the line there. Otherwise the first file must not contain the second line at all.
    EXPECT_EQ(firstText.find("second"), c.sameFile ? firstText.find("second\n") : std::string::npos);
    // Every file begins with the header, once.
    for (const std::string& text : {firstText, secondText}) {
      // rfind with position 0 can match only at the start, so this tests for a prefix.
      EXPECT_EQ(text.rfind("\n\n-----------\nLog started ", 0), 0u);
      // The first and the last occurrence coincide only if there is one. In the same-file row this
      // shows that the second write added no further header.
      EXPECT_EQ(text.find("Log started", 1), text.rfind("Log started"));
    }
  }
}

TEST_F(TraceFileTest, ARestartWithinTheHourAppendsWithAHeader) {
  const SYSTEMTIME hour = At(2011, 5, 3, 14, 10, 0);
  // Each pass has its own trace file object, destroyed at the end of the pass; the second one
  // finds the file already there, as after a restart.
  for (const char16_t* line : {u"before\n", u"after\n"}) {
    HourlyTraceFile file(InFolder(u"c:\\logs"));
    file.Write(hour, line);
  }
  const std::string path = Native("/c/logs/zor-2011-05-03-14.log");
  const std::string text = ReadFile(path);
  EXPECT_LT(text.find("before\n"), text.find("after\n"));
  EXPECT_NE(text.find("Log started Tue May  3 14:10:00 2011\nc:\\logs\\zor-2011-05-03-14.log\n-----------\n"),
            std::string::npos);
  // Searching from the first line onwards skips the first header, so a hit is the second header,
  // written after it.
  EXPECT_NE(text.find("Log started", text.find("before")), std::string::npos);
  EXPECT_EQ(ModeOf(path), 0600u);
}

// The file reuses one buffer for the lines' UTF-8: a short line after a long one, and one past
// the size the buffer keeps, come out exactly as written.
TEST_F(TraceFileTest, LinesComeOutExactlyWhateverCameBefore) {
  // The euro sign takes three bytes in UTF-8: 102400 characters become 307200 bytes, far more than
  // the characters themselves number.
  const std::u16string huge(100 * 1024, u'\u20AC');
  const std::u16string lines[] = {
      u"long " + std::u16string(5000, u'x') + u"\n",
      u"short\n",
      u"pairs \U0001F600\U0010FFFF, lone \xD800 end\n",
      huge + u"\n",
      u"after the huge one\n",
  };
  std::string expected;
  {
    // The inner block ends the file object, and with it the writing, before the text is read back.
    HourlyTraceFile file(InFolder(u"c:\\exact"));
    for (const std::u16string& line : lines) {
      file.Write(At(2011, 5, 3, 14, 0, 0), line);
      expected += platform::WideToUtf8(line);
    }
  }
  const std::string text = ReadFile(Native("/c/exact/zor-2011-05-03-14.log"));
  // The header has two rows of dashes around its text. Searching from "Log started" finds the
  // closing one, and 12 steps over its 11 dashes and the line break to the first line written.
  const size_t body = text.find("-----------\n", text.find("Log started")) + 12;
  EXPECT_EQ(text.substr(body), expected);
  // The expected text comes from the same conversion helper, so this literal pins the conversion
  // itself: each surrogate pair becomes four bytes and the lone surrogate a question mark.
  EXPECT_NE(expected.find("\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF, lone ? end\n"), std::string::npos);
}

TEST_F(TraceFileTest, AFolderOutsideTheRootIsRefusedAndTriedAgainLater) {
  // Appending to the root's path names a sibling of the root, not a folder below it.
  const std::string outside = root_.path() + "-outside/zor.log";
  std::u16string windows = platform::ToWindowsPath(outside);
  ASSERT_EQ(windows.rfind(u"\\", 0), 0u);  // a native path, not a drive path
  bool refused = true;
  // The function reads the flag by reference, so one trace file object first gets the refused path
  // and later a usable one.
  HourlyTraceFile file([&](LPCWSTR name) { return refused ? windows : std::u16string(u"c:\\") + name; });
  file.Write(At(2011, 5, 3, 14, 0, 0), u"lost\n");
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(Exists(outside));
  refused = false;
  // One second later and still in the same hour: the failed attempt must not count as that hour's
  // file, or this line would be lost until the hour turns.
  file.Write(At(2011, 5, 3, 14, 0, 1), u"kept\n");
  EXPECT_TRUE(file.IsOpen());
  EXPECT_NE(ReadFile(Native("/c/zor-2011-05-03-14.log")).find("kept\n"), std::string::npos);
}

}  // namespace
