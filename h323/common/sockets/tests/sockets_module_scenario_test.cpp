// The sockets module as its start line, its serial and its command make it: options, the
// local-address question, printed event names, the maintenance command, the RTP port counter.
// Every case runs in a process of its own.
#include "commandline.h"
#include "memman.h"
#include "sockets_fixture.h"

namespace {

using namespace sockets_test;

// The inherited TearDown still stops the module, and does nothing where a case left none running.
class SocketsModuleScenario : public SocketsTest {
 protected:
  void SetUp() override {}  // each case starts the module with its own options
};

// The refused start leaves Sockets::instance() null, which StartModule copies into module_.
TEST_F(SocketsModuleScenario, LocaladdrWithTrailingTextGivesNoModule) {
  StartModule("/localaddr 10.1.2.3x");
  EXPECT_EQ(module_, nullptr);
  EXPECT_TRUE(Reported("Sockets module error: argument to /localaddr wrong."));
}

// 0x28 is 2 * 16 + 8 = 40. The other three rows keep the default 0x10 = 16: a value that is no
// number, a name in the wrong case, and a name with no value behind it.
TEST_F(SocketsModuleScenario, TosOptionTakesOnlyAWholeNumber) {
  const struct {
    const char* options;
    uint32_t tos;
  } cases[] = {{"/tos 0x28", 40}, {"/tos abc", 16}, {"/Tos 0x28", 16}, {"/tos", 16}};
  for (const auto& c : cases) {
    StartModule(c.options);
    ASSERT_NE(module_, nullptr) << c.options;
    EXPECT_EQ(module_->tos, c.tos) << c.options;
    // Each row needs a fresh start, because the options are read only when the module is created.
    StopModule();
  }
}

// The trace switches are matched without regard to case, unlike /tos, whose capitalised form the
// case above shows to be ignored.
TEST_F(SocketsModuleScenario, UpperCaseTraceSwitchesTracingOn) {
  StartModule("/TRACE /rtp-trace");
  ASSERT_NE(module_, nullptr);
  EXPECT_EQ(module_->trace, 1);
  EXPECT_EQ(module_->rtp_trace, 1);
}

TEST_F(SocketsModuleScenario, ConfiguredLocaladdrAnswersEveryDestination) {
  StartModule("/localaddr 10.1.2.3");
  for (const ip_addr destination : {Ip(127, 0, 0, 1), Ip(192, 0, 2, 7)}) {
    SOCKET_GET_LOCAL_ADDR question(destination, "RAS-LONGER");
    // Counted before the question goes out, so that Nth picks the new answer: in the second round
    // it is 1, which skips the first round's result.
    const size_t before = Count(SOCKET_GET_LOCAL_ADDR_RESULT_CODE);
    Send(module_, question);
    const auto answer = FieldsOf<socket_local_addr_result_fields>(
        Nth(SOCKET_GET_LOCAL_ADDR_RESULT_CODE, before));
    EXPECT_TRUE(answer.address == Ip(10, 1, 2, 3));
    // The answer carries no name, although the question had one.
    EXPECT_STREQ(answer.name, "");
  }
}

TEST_F(SocketsModuleScenario, DiscoveredLocaladdrTowardLoopbackIsLoopback) {
  StartModule();
  SOCKET_GET_LOCAL_ADDR question(kLoopback, "RAS");
  Send(module_, question);
  const auto answer =
      FieldsOf<socket_local_addr_result_fields>(Nth(SOCKET_GET_LOCAL_ADDR_RESULT_CODE));
  EXPECT_TRUE(answer.address == kLoopback);
}

TEST_F(SocketsModuleScenario, UnknownOptionIsReportedAndTheSocketWorks) {
  StartModule();
  Socket* s = Create(SOCKET_UDP, 0x40 | 0x01 | 0x02 | 0x10);
  ASSERT_NE(s, nullptr);
  // The whole list is compared, so the three known bits must cause no report of their own. It
  // starts empty because the case has its process to itself.
  EXPECT_EQ(Reports(), std::vector<std::string>{"unimplemented socket option(s) 0x40"});
  EXPECT_NE(Bind(s, kLoopback, 0), 0);
  Close(s);
}

// Needs no running module, since the events are built and printed directly; the 128 passed to
// print_name must match the size of text.
TEST_F(SocketsModuleScenario, EventsPrintTheirNames) {
  char text[128];
  const struct {
    std::function<int(char*)> print;
    const char* expected;
  } cases[] = {
      {[](char* b) { return SOCKET_BIND(ip_addr(), 1719).print_name(b, 128); },
       "SOCKET_BIND(0.0.0.0:1719,0.0.0.0)"},
      {[](char* b) { return SOCKET_CONNECT(Ip(10, 0, 0, 1), 1720).print_name(b, 128); },
       "SOCKET_CONNECT(10.0.0.1:1720)"},
      {[](char* b) {
         return SOCKET_LISTEN_RESULT(Ip(10, 0, 0, 1), 1720, Ip(10, 0, 0, 2), 40000)
             .print_name(b, 128);
       },
       "SOCKET_LISTEN_RESULT(10.0.0.2:40000->10.0.0.1:1720"},
      {[](char* b) { return SOCKET_RECV(4, 0).print_name(b, 128); }, "SOCKET_RECV(4)"},
      {[](char* b) { return SOCKET_GET_LOCAL_ADDR(Ip(10, 0, 0, 9), "RAS").print_name(b, 128); },
       "SOCKET_GET_LOCAL_ADDR(10.0.0.9,'RAS')"},
      {[](char* b) {
         return SOCKET_GET_LOCAL_ADDR_RESULT(Ip(10, 0, 0, 9), "").print_name(b, 128);
       },
       "SOCKET_GET_LOCAL_ADDR_RESULT(10.0.0.9,0.0.0.0,0,'')"},
      {[](char* b) { return SOCKET_SHUTDOWN(0).print_name(b, 128); }, "SOCKET_SHUTDOWN"},
      {[](char* b) {
         return SOCKET_RECVFROM_RESULT(kLoopback, 1718, kLoopback, nullptr).print_name(b, 128);
       },
       "SOCKET_RECVFROM_RESULT"},
  };
  for (const auto& c : cases) {
    c.print(text);
    EXPECT_STREQ(text, c.expected);
  }
}

// The command reaches the module through the registry, as the interpreter will send it.
TEST_F(SocketsModuleScenario, SocketsCommandAnswersItsOptions) {
  StartModule();
  Socket* s = Create(SOCKET_UDP);
  // The rows cover the bare command, its four options, an unknown option and a foreign first word;
  // the last two must come back as not handled.
  const struct {
    std::vector<std::string> words;
    bool handled;
    std::string output_part;
  } cases[] = {
      {{"sockets"}, true, "available options: sockets socket asyncio\r\n"},
      {{"sockets", "help"}, true, "available options: sockets socket asyncio\r\n"},
      {{"sockets", "sockets"}, true, "Ss(nxrtp=2050:h="},
      {{"sockets", "socket"}, true, "n=PING-1"},
      {{"sockets", "asyncio"}, true, "AsyncIo 1 #socks: 2 (plThread: t(SocketAsyncIo1:"},
      {{"sockets", "foo"}, false, ""},
      {{"socketsx"}, false, ""},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv;
    // The pointers refer to the strings in c.words, which outlive the dispatch call.
    for (const std::string& w : c.words) argv.push_back(const_cast<char*>(w.c_str()));
    // Held for one row only: Close after the loop takes the kernel Mutex itself.
    KernelLock lock;
    // A new packet for each row keeps one answer from satisfying the check of the next.
    packet out;
    EXPECT_EQ(commandline::dispatch(static_cast<int>(argv.size()), argv.data(), &out), c.handled)
        << c.words.back();
    std::string text(static_cast<size_t>(out.length), '\0');
    out.look_head(text.data(), out.length);
    EXPECT_NE(text.find(c.output_part), std::string::npos) << text;
    if (c.words.size() == 2 && c.words[1] == "socket") {
      // The socket was created but never bound or connected, so its listing shows it idle.
      EXPECT_NE(text.find(":state=idl:aiot=1)"), std::string::npos) << text;
    }
  }
  Close(s);
}

// The counter starts at 2050 and steps before it answers, so the first port is 2052 and 2050 comes
// up only after a wrap. Setting rtp_port by hand reaches the upper end without thousands of calls.
// The odd 15999 must also lead to 2050, not to 16001.
TEST_F(SocketsModuleScenario, RtpPortCounterWrapsAfter16000) {
  StartModule();
  // next_rtp_port changes the counter without locking, so the test holds the kernel Mutex as its
  // callers in the stack would.
  KernelLock lock;
  EXPECT_EQ(module_->next_rtp_port(), 2052u);
  module_->rtp_port = 15998;
  EXPECT_EQ(module_->next_rtp_port(), 16000u);
  EXPECT_EQ(module_->next_rtp_port(), 2050u);
  module_->rtp_port = 15999;
  EXPECT_EQ(module_->next_rtp_port(), 2050u);
}

TEST_F(SocketsModuleScenario, InterfaceSixIsTheModule) {
  StartModule();
  serial* found = nullptr;
  {
    KernelLock lock;
    found = modman::instance().find_module("SOCKET0");
  }
  ASSERT_NE(found, nullptr);
  // Asked through the serial base, the module must still answer with the address of the whole
  // Sockets object, as callers cast the void* back to that type.
  EXPECT_EQ(found->get_interface(SOCKETS_INTERFACE), static_cast<Sockets*>(module_));
  EXPECT_EQ(found->get_interface(8), nullptr);
}

// The stop destroys what the owners left, joins the select threads and answers nothing.
TEST_F(SocketsModuleScenario, StopDestroysRemainingSockets) {
  StartModule();
  Socket* s = Create(SOCKET_TCP);
  ASSERT_NE(Bind(s, kLoopback, 0), 0);
  SOCKET_LISTEN listen;
  Send(s, listen);
  // Taken after the bind result has arrived, so a larger count later could only come from the
  // listen or the stop.
  const size_t before = Codes().size();
  StopModule();
  KernelLock lock;
  EXPECT_EQ(Sockets::instance(), nullptr);
  // As many free blocks as blocks in total means that no Socket is left, although the test never
  // closed its own.
  EXPECT_EQ(memory_manager.find_class("Socket")->blocks_free(),
            memory_manager.find_class("Socket")->blocks_total());
  // The owner belongs to the fixture and outlives the module, so its record can still be read
  // here.
  EXPECT_EQ(owner_->codes().size(), before);
}

}  // namespace
