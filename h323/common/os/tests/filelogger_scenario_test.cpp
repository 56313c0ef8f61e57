// The trace file logger: lazy opening, the trace switch, options, line format, cuts and their
// failures. Every case runs in a process of its own (the debug object and the modules stay).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "filelogger.h"
#include "idebug.h"
#include "kernel_trace.h"
#include "modman.h"
#include "packet.h"
#include "pkernel_debug.h"
#include "recording_serial.h"
#include "stack_test_host.h"
#include "test_event.h"

namespace {

using sdk_testing::StackTestHost;
namespace fs = std::filesystem;

// Runs the trace file logger against a scratch directory and compares the files it leaves with the
// expected lines. The fixture starts the module through a start line, the cases write through the
// kernel's trace and error calls, and ReadLines and Texts read the result back, the latter without
// the varying line heads. Option parsing is checked on modules made directly by the class object,
// and standard error on a FileLogger without any module.
std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class FileLoggerScenario : public ::testing::Test {
 protected:
  StackTestHost& host = StackTestHost::instance();
  pkernel_debug& debug = host.debug();
  // Named after the process id, so that cases running side by side in their own processes do not
  // share files.
  fs::path dir;

  void SetUp() override {
    filelogger_anchor();
    dir = fs::temp_directory_path() / ("flog-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // The options end up behind the module's name and level 4 in the start line. Null means that no
  // module of that name came up; the cast relies on the line having named the filelogger class.
  filelogger_entity* start(const std::string& options) {
    host.start_lines(("start filelogger FLOGGER0 4 " + options + "\n").c_str());
    serial* s = modman::instance().find_module("FLOGGER0");
    return s != nullptr ? static_cast<filelogger_entity*>(s) : nullptr;
  }
  // The lines of a file without their thread column and time prefix.
  static std::vector<std::string> Texts(const fs::path& path) {
    std::vector<std::string> texts;
    // The bracket is a set of characters, so the thread column may be a padded number or the text
    // (null). A line without this head, such as a dump continuation, comes back unchanged.
    const std::regex head("^(main  |[ 0-9(null)]{5}  )[0-9]+:[0-9]{4}:[0-9]{3}:[0-7] - ");
    for (const std::string& line : ReadLines(path))
      texts.push_back(std::regex_replace(line, head, ""));
    return texts;
  }
};

TEST_F(FileLoggerScenario, SwitchedOffMakesNoFileUntilTracingGoesOn) {
  const fs::path file = dir / "x.txt";
  ASSERT_NE(start("/off /filename " + file.string()), nullptr);
  trace_printf("not written");
  EXPECT_FALSE(fs::exists(file));
  debug.set_trace(true);
  // The line sent while the switch was off is not made up for later: the file begins with its
  // new-trace mark, then the note about the switch, then this line.
  trace_printf("written %i", 1);
  EXPECT_EQ(Texts(file),
            (std::vector<std::string>{"----- new trace", "----- trace switched on", "written 1"}));
}

// The prefix picks the base, so 0x10 is 16 and 010 is 8. A number with a tail, such as 12abc,
// counts as 0 and not as 12, and option names match in either case.
TEST_F(FileLoggerScenario, NumberOptionsMustConvertWhole) {
  struct Case {
    const char* options;
    uint32_t line_limit;
    uint32_t file_limit;
  } const cases[] = {
      {"/line_limit 0x10", 16, 0},
      {"/line_limit 12abc", 0, 0},
      {"/LINE_LIMIT 010 /file_limit 3", 8, 3},
      {"/file_limit", 0, 0},  // a value option standing last is ignored
  };
  filelogger_class* kind = nullptr;
  for (const Case& c : cases) {
    std::string line = std::string("FLOGGERX 4 ") + c.options;
    std::vector<char*> words;
    std::vector<std::string> parts;
    for (size_t at = 0, next; at < line.size(); at = next + 1) {
      next = line.find(' ', at);
      if (next == std::string::npos) next = line.size();
      parts.push_back(line.substr(at, next - at));
    }
    // The pointers are taken only after the last push_back, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    for (std::string& p : parts) words.push_back(p.data());
    // The class object is reached through a running module, so the first round starts one and the
    // later rounds reuse its kind.
    if (kind == nullptr) {
      start("/filename " + (dir / "y.txt").string());
      kind = static_cast<filelogger_class*>(
          static_cast<filelogger_entity*>(modman::instance().find_module("FLOGGER0"))->kind);
    }
    // Made outside the module manager's start line, so the case deletes the module itself.
    module* made = kind->create(static_cast<int>(words.size()), words.data());
    auto* logger = static_cast<filelogger_entity*>(made);
    EXPECT_EQ(logger->line_limit, c.line_limit) << c.options;
    EXPECT_EQ(logger->file_limit, c.file_limit) << c.options;
    delete made;
  }
}

TEST_F(FileLoggerScenario, CutsKeepTheNewestOlderFilesUpToTheLimit) {
  const fs::path file = dir / "t.txt";
  ASSERT_NE(start("/line_limit 3 /file_limit 1 /filename " + file.string()), nullptr);
  for (int i = 1; i <= 12; ++i) trace_printf("line %i", i);
  EXPECT_EQ(Texts(file), std::vector<std::string>{"----- new trace"});
  EXPECT_EQ(Texts(file.string() + ".0"),
            (std::vector<std::string>{"----- new trace", "line 9", "line 10", "line 11", "line 12",
                                      "----- mark (cut)"}));
  EXPECT_EQ(Texts(file.string() + ".1"),
            (std::vector<std::string>{"----- new trace", "line 5", "line 6", "line 7", "line 8",
                                      "----- mark (cut)"}));
  EXPECT_FALSE(fs::exists(file.string() + ".2"));
}

TEST_F(FileLoggerScenario, CutThatCannotMoveTheFileAsideContinuesIt) {
  const fs::path file = dir / "t.txt";
  // name.0 is a directory with content: neither removed nor replaced by the file.
  fs::create_directories(file.string() + ".0/inside");
  ASSERT_NE(start("/line_limit 2 /filename " + file.string()), nullptr);
  for (int i = 1; i <= 4; ++i) trace_printf("line %i", i);
  EXPECT_EQ(Texts(file),
            (std::vector<std::string>{"----- new trace", "line 1", "line 2", "line 3",
                                      "----- mark (cut)", "----- new trace", "line 4"}));
  bool reported = false;
  for (const auto& r : host.reports()) {
    reported = reported || r.text.find("could not move file") != std::string::npos;
  }
  EXPECT_TRUE(reported);
}

TEST_F(FileLoggerScenario, LineFormatsOfErrorsContinuationsAndOtherThreads) {
  const fs::path file = dir / "f.txt";
  ASSERT_NE(start("/filename " + file.string()), nullptr);
  error_print(error_location(__FILE__, __LINE__, false, false), "%s", "broken");
  // A has its trace flag set, which is enough for the delivery to B to be traced along with the
  // packet's bytes.
  sdk_testing::RecordingSerial a(host.level(1), "A", 3, true), b(host.level(1), "B", 7);
  host.init();
  uint8_t bytes[4] = {1, 2, 3, 4};
  sdk_testing::test_event e(1, new packet(bytes, 4));
  a.send_event(&b, &e);
  // Joined before the file is read, or the line might not be there yet.
  std::thread([] { trace_printf("from a thread"); }).join();
  const std::vector<std::string> lines = ReadLines(file);
  const std::regex error_line(
      "^main  [0-9]+:[0-9]{4}:[0-9]{3}:[0-7] - \\*\\*\\* ERROR \\*\\*\\* \\(.*broken.*");
  // A dump line has 21 blanks where other lines carry thread and time.
  const std::regex dump_line("^ {21}    01 02 03 04.*");
  const std::regex thread_line("^[ 0-9]{5}  [0-9]+:[0-9]{4}:[0-9]{3}:[0-7] - from a thread$");
  auto has = [&](const std::regex& r) {
    for (const std::string& line : lines) {
      if (std::regex_match(line, r)) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(error_line));
  EXPECT_TRUE(has(dump_line));
  EXPECT_TRUE(has(thread_line));
}

TEST(FileLoggerAlone, DashWritesToStandardErrorAndNeverCuts) {
  testing::internal::CaptureStderr();
  {
    // Three lines would exceed the limit of 1 in a file. The inner block ends the logger before
    // the captured text is collected.
    FileLogger logger("-", 1, 0, false, true);
    for (int i = 0; i < 3; ++i) logger.write_line(0, "to stderr", false);
    EXPECT_EQ(logger.rotated, 0u);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("----- new trace\n"), std::string::npos);
  EXPECT_EQ(err.find("----- mark (cut)"), std::string::npos);
}

}  // namespace
