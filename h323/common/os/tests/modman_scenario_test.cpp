// The module manager: start lines, look-ups, broadcasts, configuration texts and the cpu
// report. Every case runs in a process of its own (modules cannot be unregistered).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel.h"
#include "modman.h"
#include "module.h"
#include "module_events.h"
#include "packet.h"
#include "recording_module.h"
#include "recording_serial.h"
#include "stack_test_host.h"

namespace {

using sdk_testing::StackTestHost;
using sdk_testing::TakeText;

class ModmanScenario : public ::testing::Test {
 protected:
  StackTestHost& host = StackTestHost::instance();
  modman& manager = modman::instance();

  void SetUp() override { host.init(); }
  module* module_named(const char* name) {
    serial* s = manager.find_module(name);
    return s != nullptr ? s->owner_module : nullptr;
  }
};

TEST_F(ModmanScenario, UnknownClassIsTracedAndStartsNothing) {
  host.clear_captures();
  host.start_lines("start nosuch X 1\n");
  EXPECT_EQ(host.trace_lines(), std::vector<std::string>{"nosuch not found"});
  EXPECT_EQ(manager.find_module("X"), nullptr);
}

TEST_F(ModmanScenario, LongInstanceNameIsFoundByItsFirstFifteen) {
  host.start_lines("start recorder ABCDEFGHIJKLMNOPQRST 1\n");
  EXPECT_NE(manager.find_module("ABCDEFGHIJKLMNO"), nullptr);
  EXPECT_EQ(manager.find_module("ABCDEFGHIJKLMNOPQRST"), nullptr);
  EXPECT_NE(std::find(host.trace_lines().begin(), host.trace_lines().end(),
                      "start recorder ABCDEFGHIJKLMNOPQRST"),
            host.trace_lines().end());
}

TEST_F(ModmanScenario, BroadcastGoesInStartOrderOrBackwards) {
  host.start_lines("start recorder A 1\nstart recorder B 1\nstart recorder C 1\n");
  sdk_testing::clear_journal();
  MODULE_STOP stop;
  manager.broadcast(&stop, true);
  manager.broadcast(&stop, false);
  EXPECT_EQ(sdk_testing::journal_lines(),
            (std::vector<std::string>{"A:200", "B:200", "C:200", "C:200", "B:200", "A:200"}));
}

TEST_F(ModmanScenario, DestroyedModuleLeavesTheList) {
  host.start_lines("start recorder A 1\nstart recorder B 1\n");
  delete module_named("A");
  EXPECT_EQ(manager.find_module("A"), nullptr);
  sdk_testing::clear_journal();
  MODULE_STOP stop;
  manager.broadcast(&stop, true);
  EXPECT_EQ(sdk_testing::journal_lines(), std::vector<std::string>{"B:200"});
}

TEST_F(ModmanScenario, ConfigureAnswersWhetherALineFailed) {
  host.start_lines("start recorder A 1\n");
  module* a = module_named("A");
  ASSERT_NE(a, nullptr);
  struct Case {
    const char* text;
    bool failed;
  } const cases[] = {
      // "cmd" and "start" lines name the module (or class) in their second word.
      {"cmd A ok\r\nother line\r\n", false},
      {"cmd\nother\n", false},          // "cmd" alone is ignored
      {"cmd A bad\ncmd A ok\n", true},  // one refused command fails the text
      {"start recorder 2\n", true},     // the class cannot update running modules
  };
  for (const Case& c : cases) {
    EXPECT_EQ(a->configure(new packet(c.text, static_cast<int>(std::strlen(c.text)))), c.failed)
        << c.text;
  }
  // The rest of an over-long line is not a line of its own: past the 2048 characters of the
  // line buffer this one goes on with what would read as a refused command.
  const std::string long_line = "other " + std::string(2042, 'x') + "cmd A bad\ncmd A ok\n";
  EXPECT_FALSE(a->configure(new packet(long_line.data(), static_cast<int>(long_line.size()))));
}

TEST_F(ModmanScenario, ReportRightAfterResetIsItsHeadOnly) {
  host.start_lines("start recorder A 1\n");
  manager.reset_cpu();
  EXPECT_EQ(TakeText(manager.print_modules()), "modules\r\n");
}

TEST_F(ModmanScenario, ReportSharesCountBeyondThirtyTwoBits) {
  host.start_lines("start recorder A 1\nstart recorder B 1\n");
  manager.reset_cpu();
  // 500 s of cpu in 1000 s: 500000 ms * 8 * 10000 does not fit 32 bits.
  module_named("A")->account.total_ms = 500000;
  module_named("B")->account.total_ms = 100000;
  idle_task_of(0).module::account.total_ms = 400000;
  host.spend_ms(1000000);
  EXPECT_EQ(TakeText(manager.print_modules()),
            "modules\r\n"
            "    A          cpu-time=            500000   500000 5000\r\n"
            "    B          cpu-time=            100000   100000 1000\r\n"
            "\r\n"
            "    Total      cpu-time=            600000   600000 6000\r\n"
            "    Load        60%                 400000 idle ticks\r\n");
}

TEST(ModuleEvents, PrintedNames) {
  struct Case {
    uint32_t code;
    const char* name;
  } const cases[] = {
      {MODULE_STOP_CODE, "MODULE_STOP"},
      {MODULE_LOGIN_DIGEST_CODE, "MODULE_LOGIN_DIGEST"},
      {MODULE_RESET_NOTIFY_CODE, "MODULE_RESET_NOTIFY"},
      {MODULE_RESET_NOTIFY_CODE + 1, nullptr},
  };
  for (const Case& c : cases) {
    const char* name = module_event_name(c.code);
    EXPECT_STREQ(name, c.name) << std::hex << c.code;
  }
  char buffer[64];
  MODULE_UPLOAD upload(nullptr, true, false);
  upload.print_name(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "MODULE_UPLOAD start=1, complete=0");
}

}  // namespace
