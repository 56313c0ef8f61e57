// The command interpreter with a recording client on the stack test host: the login check, the
// built-in commands, the dispatch to registered command objects and the delivery of output in
// pieces of the client's read size. Every case runs in a process of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "command_events.h"
#include "commandline.h"
#include "kernel.h"
#include "lcommand.h"
#include "modman.h"
#include "mutex.h"
#include "packet.h"
#include "recording_serial.h"
#include "stack_test_host.h"
#include "command_test_support.h"

namespace {

using sdk_testing::Delivery;
using sdk_testing::RecordingSerial;
using sdk_testing::StackTestHost;

using command_test::KernelLock;

// One CMD_READ_RESULT as the client saw it: the packet's bytes and the flag that marks the end of
// the output.
struct Piece {
  std::string text;
  int complete;
};

// A command object that answers its word with `size` bytes.
class Answering : public commandline {
 public:
  // The cases never hand such an object to the server; constructing it is what makes it known. It
  // must outlive the commands that the case runs.
  Answering(const char* word, std::string answer) : word_(word), answer_(std::move(answer)) {}
  bool command(int argc, char** argv, packet* out) override {
    // False leaves the word to the other command objects.
    if (argc < 1 || std::strcmp(argv[0], word_) != 0) return false;
    out->put_tail(answer_.data(), static_cast<int>(answer_.size()));
    return true;
  }

 private:
  const char* word_;
  std::string answer_;
};

// Plays the part of a telnet session towards the interpreter CMD0: opens a session on it, sends
// events and reads the answers from a recording serial. The helpers take the kernel lock
// themselves, each for a short time, so cases call them without holding it.
class LcommandScenario : public ::testing::Test {
 protected:
  void Start(const std::string& line) {
    lcommand_anchor();
    StackTestHost& host = StackTestHost::instance();
    host.init();
    host.start_lines((line + "\n").c_str());
    KernelLock lock;
    // Built only here, and held in an optional, because it needs a kernel level and the host has
    // none before init.
    client_.emplace(host.level(0), "CLIENT");
    serial* found = modman::instance().find_module("CMD0");
    ASSERT_NE(found, nullptr);
    server_ = static_cast<command_server*>(found->get_interface(COMMAND_INTERFACE));
    ASSERT_NE(server_, nullptr);
    session_ = server_->open_session(&*client_, 7, "T_CMD", false);
    ASSERT_NE(session_, nullptr);
  }
  void Send(event& e) {
    KernelLock lock;
    client_->send_event(session_, &e);
  }
  void Line(const std::string& text) {
    KernelLock lock;
    CMD_START start(new packet(text.data(), static_cast<int>(text.size())));
    client_->send_event(session_, &start);
  }
  // Reads of `size` until a piece says complete (at most 20).
  std::vector<Piece> ReadAll(int32_t size) {
    // Counts the recorded results before and after each read, as the client keeps all deliveries
    // of the case. A read that adds none ends the loop, so a missing answer shows as too few
    // pieces and not as a hang.
    std::vector<Piece> pieces;
    for (int i = 0; i < 20; ++i) {
      const size_t before = Results().size();
      CMD_READ read(size);
      Send(read);
      const std::vector<Piece> now = Results();
      if (now.size() == before) break;
      pieces.push_back(now.back());
      if (now.back().complete == 1) break;
    }
    return pieces;
  }
  std::string Run(const std::string& line) {
    Line(line);
    std::string all;
    // Puts the pieces together again, so the cases that use it do not depend on where the output
    // was cut.
    for (const Piece& p : ReadAll(2000)) all += p.text;
    return all;
  }
  std::vector<Piece> Results() {
    KernelLock lock;
    std::vector<Piece> pieces;
    for (const Delivery& d : client_->deliveries()) {
      if (d.code != CMD_READ_RESULT_CODE) continue;
      cmd_packet_complete_fields f{};
      // Copies no more than either side holds; fields that a short payload does not cover stay
      // zero.
      std::memcpy(&f, d.payload.data(), std::min(sizeof f, d.payload.size()));
      pieces.push_back({std::string(d.packet_bytes.begin(), d.packet_bytes.end()), f.complete});
    }
    return pieces;
  }
  int Login(const char* user, const char* password) {
    MODULE_LOGIN login(user, password, 0, 0);
    Send(login);
    KernelLock lock;
    // Searches from the newest delivery backwards, since a case may log in many times on one
    // session.
    for (auto d = client_->deliveries().rbegin(); d != client_->deliveries().rend(); ++d) {
      if (d->code != MODULE_LOGIN_RESULT_CODE) continue;
      module_login_result_fields f{};
      std::memcpy(&f, d->payload.data(), std::min(sizeof f, d->payload.size()));
      return f.result;
    }
    // Differs from both refused (0) and accepted (1), so a login without an answer fails any
    // expectation.
    return -1;
  }

  std::optional<RecordingSerial> client_;
  command_server* server_ = nullptr;
  serial* session_ = nullptr;
};

// The level word is taken only as a whole number that fits 32 bits; any other word is level 0,
// as one that is no number: none wraps onto a level that the start line did not name. A level
// that is not registered refuses the module (-1).
TEST_F(LcommandScenario, LevelWordThatIsNoNumberIsLevelZero) {
  lcommand_anchor();
  StackTestHost& host = StackTestHost::instance();
  host.init();
  // 4294967297 is 2^32 + 1 and would wrap onto level 1, which the row "1" shows to be registered.
  // The row "0x4" shows that hexadecimal is read too.
  const struct {
    const char* word;
    int level;
  } rows[] = {{"0", 0},   {"1", 1},  {"0x4", 4}, {"-1", 0},
              {"12x", 0}, {"4294967297", 0}, {"5", -1}, {"99", -1}};
  int instance = 0;
  for (const auto& row : rows) {
    // A new instance name for each row, so that the search cannot find the module of an earlier
    // one.
    const std::string name = "CMDL" + std::to_string(instance++);
    host.start_lines(("start lcommand " + name + " " + row.word + "\n").c_str());
    KernelLock lock;
    serial* found = modman::instance().find_module(name.c_str());
    if (row.level < 0) {
      EXPECT_EQ(found, nullptr) << row.word;
      continue;
    }
    ASSERT_NE(found, nullptr) << row.word;
    EXPECT_EQ(found->level, host.level(row.level)) << row.word;
  }
}

// The user name matches in either case but only as a whole: "ADMIN" passes, "admi" does not. The
// password must agree in case and length, so one character less, one more, or a trailing carriage
// return is refused.
TEST_F(LcommandScenario, LoginIsExactForThePasswordAndKeepsTheNameMatch) {
  Start("start lcommand CMD0 0 /user admin,secret");
  struct Case {
    const char* user;
    const char* password;
    int result;
  } cases[] = {
      {"admin", "secret", 1},  {"ADMIN", "secret", 1},   {"admin", "SECRET", 0},
      {"admin", "secre", 0},   {"admin", "secrets", 0},  {"admin", "", 0},
      {"admi", "secret", 0},   {"admin", "secret\r", 0}, {"admin", "secretsecretsecretx", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Login(c.user, c.password), c.result) << c.user << "/" << c.password;
  }
}

// An interpreter without a usable password must not accept an empty one. This covers no "/user" at
// all, a user word without a comma, and a name too long for its field, which loses the password
// behind it.
TEST_F(LcommandScenario, NoUserOrAnEmptyPasswordRefusesEveryLogin) {
  // CMD3 as the endpoints start it: "/name" stands where the level belongs and reads as 0.
  for (const char* line : {"start lcommand CMD0 0", "start lcommand CMD1 0 /user admin",
                           "start lcommand CMD2 0 /user abcdefghijklmnopq,secret",
                           "start lcommand CMD3 /name win32"}) {
    StackTestHost::instance().start_lines((std::string(line) + "\n").c_str());
  }
  Start("start lcommand CMD0 0");
  EXPECT_EQ(Login("", ""), 0);
  EXPECT_EQ(Login("admin", ""), 0);
  {
    KernelLock lock;
    auto* endpoints = static_cast<lcommand*>(
        static_cast<command_server*>(modman::instance().find_module("CMD3")));
    ASSERT_NE(endpoints, nullptr);
    EXPECT_STREQ(endpoints->user, "");
    EXPECT_EQ(endpoints->command_server::level, StackTestHost::instance().level(0));
  }
  for (const char* name : {"CMD1", "CMD2"}) {
    KernelLock lock;
    auto* m = static_cast<lcommand*>(
        static_cast<command_server*>(modman::instance().find_module(name)));
    EXPECT_FALSE(m->accepts("admin", ""));
    EXPECT_FALSE(m->accepts("abcdefghijklmno", ""));
    // "admin" keeps its 5 characters; the 17 of CMD2's name are cut to the 15 that fit beside the
    // terminator.
    EXPECT_EQ(std::strlen(m->user), std::strcmp(name, "CMD1") == 0 ? 5u : 15u);
  }
}

// Both fields hold 15 characters. A name of exactly 15 keeps its password, one of 16 is cut and
// leaves the password empty, and a password of 18 is cut to 15. Later commas belong to the
// password.
TEST_F(LcommandScenario, UserWordSplitsAtTheFirstComma) {
  struct Case {
    const char* word;
    const char* user;
    const char* password;
  } cases[] = {
      {"admin,secret", "admin", "secret"},
      {"admin", "admin", ""},
      {"a,b,c", "a", "b,c"},
      {"abcdefghijklmnop,secret", "abcdefghijklmno", ""},
      {"abcdefghijklmno,secret", "abcdefghijklmno", "secret"},
      {"u,0123456789abcdefgh", "u", "0123456789abcde"},
  };
  for (const Case& c : cases) {
    char user[16];
    char password[16];
    split_user_word(c.word, user, password);
    EXPECT_STREQ(user, c.user) << c.word;
    EXPECT_STREQ(password, c.password) << c.word;
  }
}

// 5000 bytes at a read size of 2000 come as 2000, 2000 and 1000, and only the last piece is marked
// complete.
TEST_F(LcommandScenario, OutputComesInPiecesOfTheReadSize) {
  Answering big("big", std::string(5000, 'x'));
  Start("start lcommand CMD0 0 /user admin,secret");
  Line("big");
  const std::vector<Piece> pieces = ReadAll(2000);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].text.size(), 2000u);
  EXPECT_EQ(pieces[1].text.size(), 2000u);
  EXPECT_EQ(pieces[2].text.size(), 1000u);
  EXPECT_EQ(pieces[0].complete, 0);
  EXPECT_EQ(pieces[1].complete, 0);
  EXPECT_EQ(pieces[2].complete, 1);
}

// The shell depends on this: a bare carriage return starts an empty command, and only a complete
// piece brings the prompt back.
TEST_F(LcommandScenario, AnEmptyLineCompletesWithAnEmptyPiece) {
  Start("start lcommand CMD0 0");
  Line("");
  const std::vector<Piece> pieces = ReadAll(2000);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].text, "");
  EXPECT_EQ(pieces[0].complete, 1);
}

// Fixes the exact replies, including which words depend on case: "VER" is unknown while "LOG" and
// "MOD" work. An empty reply means the command was taken and wrote nothing, unlike the "?" of an
// unknown one.
TEST_F(LcommandScenario, BuiltInCommandsAndTheirReplies) {
  Start("start lcommand CMD0 0 /user admin,secret");
  std::string version;
  {
    KernelLock lock;
    // Asked from the kernel, so that a new version does not break the case.
    version = kernel().version();
  }
  struct Case {
    const char* line;
    std::string reply;
  } cases[] = {
      {"ver", version + "\r\n"},
      {"VER", "?\r\n"},
      {"Ver", "?\r\n"},
      {"nothing here", "?\r\n"},
      {"mem bottom packet", "?\r\n"},
      {"mem bottom", "?\r\n"},
      {"mem info", ""},
      {"mem other", ""},
      {"buf bottom 64", "?\r\n"},
      {"buf info", ""},
      {"log", "end of trace\r\n"},
      {"LOG", "end of trace\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.line), c.reply) << c.line;
  // What stands between the heading and "ok" depends on the modules that are loaded, so only the
  // two ends are compared.
  for (const char* line : {"mod", "MOD", "mod reset"}) {
    const std::string reply = Run(line);
    EXPECT_EQ(reply.rfind("modules\r\n", 0), 0u) << line;
    EXPECT_TRUE(reply.ends_with("ok\r\n")) << line;
  }
}

// Locals are constructed in the order of their declaration, so "first" registers before "second"
// and its answer hides the other.
TEST_F(LcommandScenario, TheFirstRegisteredObjectAnswersAWordTwoTake) {
  Answering first("same", "first\r\n");
  Answering second("same", "second\r\n");
  Start("start lcommand CMD0 0");
  EXPECT_EQ(Run("same"), "first\r\n");
}

TEST_F(LcommandScenario, WriteAndCloseAreAnswered) {
  Start("start lcommand CMD0 0");
  {
    KernelLock lock;
    CMD_WRITE write(new packet("abc", 3), true);
    client_->send_event(session_, &write);
    CMD_CLOSE close;
    client_->send_event(session_, &close);
    // Compared while the lock of the sends is still held, so both answers must have been delivered
    // by the time send_event returned, in this order and with nothing else.
    EXPECT_EQ(client_->codes(),
              (std::vector<uint32_t>{CMD_WRITE_RESULT_CODE, CMD_CLOSE_RESULT_CODE}));
    // The session is released through the server that opened it, as the shell does after
    // CMD_CLOSE_RESULT.
    SERIAL_CLOSE done(session_, 0);
    client_->send_event(server_, &done);
  }
}

// Event names appear in traces, with their main value in brackets. The text buffer is used again
// for each event, hence the copy into a string.
TEST_F(LcommandScenario, EventsPrintTheirNames) {
  struct Case {
    std::string printed;
    const char* expected;
  };
  char text[128];
  CMD_READ read(2000);
  read.print_name(text, sizeof text);
  std::vector<Case> cases{{text, "CMD_READ(2000)"}};
  CMD_READ_RESULT result(nullptr, true);
  result.print_name(text, sizeof text);
  cases.push_back({text, "CMD_READ_RESULT(complete=1)"});
  CMD_WRITE write(nullptr, false);
  write.print_name(text, sizeof text);
  cases.push_back({text, "CMD_WRITE(complete=0)"});
  CMD_CLOSE_RESULT closed;
  closed.print_name(text, sizeof text);
  cases.push_back({text, "CMD_CLOSE_RESULT"});
  MODULE_LOGIN login("admin", "secret", 0, 0);
  login.print_name(text, sizeof text);
  // Only the name is printed: neither user nor password may show up in a trace.
  cases.push_back({text, "MODULE_LOGIN"});
  login.discard();
  for (const Case& c : cases) EXPECT_EQ(c.printed, c.expected);
}

}  // namespace
