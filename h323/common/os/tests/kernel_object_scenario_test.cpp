// The kernel object: version texts, MAC text, GUIDs, the timer thread and the shut-down.
// Every case runs in a process of its own (the kernel cannot be reset).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "event.h"
#include "kernel.h"
#include "modman.h"
#include "module_events.h"
#include "mutex.h"
#include "plkernel.h"
#include "recording_module.h"
#include "stack_test_host.h"

namespace {

using sdk_testing::RecordingModule;
using sdk_testing::StackTestHost;
namespace fs = std::filesystem;

// Checks the texts the kernel gives about itself, its GUIDs, and its timer thread and shutdown in
// real time. The text cases call the kernel object directly, and results that depend on the
// machine are compared with what the system or Python's uuid module says. The timer cases put the
// platform's clock in place, start the kernel, and then look at the tick count or at the events
// recorder modules heard. Since setters and shutdown change the one kernel object, the cases rely
// on separate processes.
TEST(KernelVersion, WithoutProductOrBuild) {
  int length = 0;
  EXPECT_STREQ(kernel().version(&length), "V5.01 sr2-hotfix  morvaselkin H323 [05-5102]");
  EXPECT_EQ(length, 44);
  EXPECT_STREQ(kernel().short_version(), "V5.01 sr2-hotfix  [05-5102]");
}

TEST(KernelVersion, ProductAndBuildSetAfterTheFirstRequestAreShown) {
  // Asked for once before the setters run, so that a text kept from the first request would show
  // up as stale below.
  kernel().short_version();
  kernel().set_build("1234");
  kernel().set_product("ZOR ");
  int length = 0;
  EXPECT_STREQ(kernel().version(&length),
               "V5.01 sr2-hotfix  morvaselkin H323 (1234) [05-5102] ZOR ");
  // The 44 characters of the plain text, 7 for the build with its space and brackets, and 5 for
  // the product with its spaces.
  EXPECT_EQ(length, 56);
  EXPECT_STREQ(kernel().short_version(&length), "V5.01 sr2-hotfix  [05-5102] ZOR ");
  EXPECT_EQ(length, 32);
  EXPECT_STREQ(kernel().product(), "morvaselkin H323 (1234)");
}

TEST(KernelVersion, LongProductAndBuildAreCut) {
  // Of these 20 letters 14 are kept, and of the 25 digits of the build 18.
  kernel().set_product("ABCDEFGHIJKLMNOPQRST");
  kernel().set_build("1234567890123456789012345");
  EXPECT_STREQ(kernel().short_version(), "V5.01 sr2-hotfix  [05-5102] ABCDEFGHIJKLMN");
  EXPECT_STREQ(kernel().product(), "morvaselkin H323 (123456789012345678)");
}

TEST(KernelTexts, FixedAnswers) {
  int length = 0;
  EXPECT_STREQ(kernel().vendor_name(), "morvaselkin");
  EXPECT_STREQ(kernel().vendor_id(), "ROZI");
  EXPECT_STREQ(kernel().language(&length), "EN");
  EXPECT_EQ(length, 2);
  kernel().copyright(&length);
  EXPECT_EQ(length, 24);
  EXPECT_FALSE(kernel().set_timezone(0));
  EXPECT_FALSE(kernel().reset_source(0));
}

// The addresses of the interfaces the system shows, as the kernel writes them.
std::set<std::string> SystemMacTexts() {
  std::set<std::string> texts;
  for (const auto& entry : fs::directory_iterator("/sys/class/net")) {
    if (entry.path().filename() == "lo") continue;
    std::ifstream in(entry.path() / "address");
    std::string address;
    // Skips what cannot be a usable address: an unreadable entry, all zeros, or a length other
    // than the 17 characters of six pairs and five separators.
    if (!(in >> address) || address == "00:00:00:00:00:00" || address.size() != 17) continue;
    for (char& c : address) c = c == ':' ? '-' : c;
    texts.insert(address);
  }
  return texts;
}

TEST(KernelTexts, MacTextIsAnInterfaceAddressOrZeros) {
  const std::set<std::string> system = SystemMacTexts();
  const std::string lower = kernel().mac_text();
  std::string upper = kernel().mac_text_upper();
  // Any listed interface will do, as the case does not fix which one the kernel picks; zeros are
  // expected only where the system lists none.
  if (system.empty()) {
    EXPECT_EQ(lower, "00-00-00-00-00-00");
  } else {
    EXPECT_EQ(system.count(lower), 1u) << lower;
  }
  for (char& c : upper) c = static_cast<char>(std::tolower(c));
  EXPECT_EQ(upper, lower);
}

TEST(KernelGuid, TenThousandAreDistinctVersionFourUuids) {
  constexpr int kCount = 10000;
  std::set<std::string> seen;
  const fs::path file = fs::temp_directory_path() / ("guids-" + std::to_string(getpid()));
  {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < kCount; ++i) {
      uint8_t guid[16];
      kernel().create_guid(guid);
      // The length is given because a GUID may hold zero bytes, which would otherwise end the
      // string early.
      const std::string bytes(reinterpret_cast<char*>(guid), 16);
      seen.insert(bytes);
      out << bytes;
    }
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kCount));
  // The file must be 160000 bytes long, 16 for each GUID. Reading with bytes_le takes the first
  // three fields as little-endian, which puts the version in the high half of byte 7; exit status
  // 0 means that every GUID passed.
  const std::string check =
      "python3 -c \"import sys,uuid; d=open(sys.argv[1],'rb').read(); "
      "sys.exit(0 if len(d)==16*" +
      std::to_string(kCount) +
      " and all(uuid.UUID(bytes_le=d[i:i+16]).version==4 for i in range(0,len(d),16)) else 1)\" " +
      file.string();
  EXPECT_EQ(std::system(check.c_str()), 0);
  fs::remove(file);
}

// The timer thread on the platform's real clock.
class TimerThreadConcurrent : public ::testing::Test {
 protected:
  // The host comes first and the tick source second, so that the null source, which stands for the
  // platform's clock, is the last setting made.
  void SetUp() override {
    StackTestHost::instance();
    pl_set_tick_source(nullptr);
  }
  // The tick count belongs to the thread that holds the kernel mutex.
  static uint32_t Ticks() {
    kernel().mutex().enter(__FILE__, __LINE__);
    const uint32_t ticks = kernel().ticks();
    kernel().mutex().leave();
    return ticks;
  }
};

TEST_F(TimerThreadConcurrent, TicksEveryTwentyMillisecondsUntilShutdown) {
  kernel().start();
  const uint32_t first = Ticks();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const uint32_t ticked = Ticks() - first;
  // A loose bound that a loaded machine passes; the rate itself is a benchmark's business.
  EXPECT_GE(ticked, 25u);
  // Two seconds hold 100 periods of 20 ms, and one more tick may fall on the edge of the
  // measurement.
  EXPECT_LE(ticked, 101u);
  kernel().shutdown();
  const uint32_t after = Ticks();
  // Long enough for five ticks, had the thread gone on.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Ticks(), after);
}

// One event as a recorder heard it. The pass stays 0 for events other than the reset notification,
// and the time serves to measure the gap between passes.
struct Heard {
  std::string module;
  uint32_t code;
  uint16_t pass;
  std::chrono::steady_clock::time_point at;
};

TEST_F(TimerThreadConcurrent, ShutdownNotifiesInFourPassesThenStopsLastStartedFirst) {
  StackTestHost& host = StackTestHost::instance();
  host.start_lines(
      "start recorder A 1 /notify\n"
      "start recorder B 1 /notify\n"
      "start recorder C 1 /notify\n");
  std::vector<Heard> heard;
  for (const char* name : {"A", "B", "C"}) {
    auto* recorder =
        static_cast<sdk_testing::RecordingSerial*>(modman::instance().find_module(name));
    ASSERT_NE(recorder, nullptr);
    recorder->on_event = [&heard, name](serial*, event* e) {
      uint16_t pass = 0;
      if (e->code == MODULE_RESET_NOTIFY_CODE) pass = static_cast<MODULE_RESET_NOTIFY*>(e)->pass;
      heard.push_back({name, e->code, pass, std::chrono::steady_clock::now()});
    };
  }
  kernel().start();
  kernel().shutdown();
  // Four passes over three modules make 12 notifications, and three stops follow.
  ASSERT_EQ(heard.size(), 15u);
  for (int pass = 0; pass < 4; ++pass) {
    for (int m = 0; m < 3; ++m) {
      // The pass number counts down from 3 to 0 while the modules keep their start order. Entry 7,
      // for example, is pass 2 and m 1 here: module B, told pass number 1.
      const Heard& h = heard[static_cast<size_t>(pass * 3 + m)];
      EXPECT_EQ(h.module, std::string(1, static_cast<char>('A' + m)));
      EXPECT_EQ(h.code, MODULE_RESET_NOTIFY_CODE);
      EXPECT_EQ(h.pass, 3 - pass);
    }
    if (pass > 0) {
      // Compares the first notification of this pass with the first of the previous one.
      EXPECT_GE(
          heard[static_cast<size_t>(pass * 3)].at - heard[static_cast<size_t>(pass * 3 - 3)].at,
          std::chrono::milliseconds(200));
    }
  }
  for (int m = 0; m < 3; ++m) {
    // Entries 12 to 14 are the stops, in the order C, B, A.
    const Heard& h = heard[static_cast<size_t>(12 + m)];
    EXPECT_EQ(h.module, std::string(1, static_cast<char>('C' - m)));
    EXPECT_EQ(h.code, MODULE_STOP_CODE);
  }
}

}  // namespace
