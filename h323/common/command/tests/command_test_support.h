// What the command interpreter's and the telnet server's tests share: the kernel lock of the
// sockets tests, and a login with the telnet program driven by expect.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../sockets/tests/sockets_fixture.h"

namespace command_test {

using sockets_test::KernelLock;

// A command line typed after the prompt and a text its output must hold.
struct Step {
  std::string line;
  std::string answer;  // no braces
};

// telnet to 127.0.0.1:port under expect: logs in as admin with "secret" (the password echoed as
// '*'), types each step's line and awaits its answer, then "exit" and the end of the connection.
inline void ExpectSession(uint16_t port, const std::vector<Step>& steps) {
  using namespace std::chrono_literals;
  std::string script =
      "set timeout 5\n"
      "spawn telnet 127.0.0.1 " + std::to_string(port) + "\n"
      "expect timeout {exit 1} \"user: \"\n"
      "send \"admin\\r\"\n"
      "expect timeout {exit 2} \"password: \"\n"
      "send \"secret\\r\"\n"
      "expect -ex {******} {} timeout {exit 3}\n"
      "expect -ex {$ } {} timeout {exit 4}\n";
  int step = 10;
  for (const Step& s : steps) {
    script += "send {" + s.line + "}\nsend \"\\r\"\n";
    script += "expect -ex {" + s.answer + "} {} timeout {exit " + std::to_string(step++) + "}\n";
  }
  // The telnet it started is reaped, so that expect ends by itself.
  script += "send \"exit\\r\"\nexpect eof {} timeout {exit 5}\nwait\nputs \"PASSED\"\n";
  socket_test::ChildProcess expect({"expect", "-c", script});
  ASSERT_TRUE(expect.started()) << "expect missing (scripts/setup installs it)";
  EXPECT_TRUE(expect.await_output("PASSED", 20s)) << expect.output();
  EXPECT_TRUE(expect.exited_within(10s));
}

}  // namespace command_test
