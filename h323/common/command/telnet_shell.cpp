/*
 * Runs a login and command dialogue as a state machine driven by send results. Received octets
 * pass the option parser and collect in a line; a carriage return selects the next dialogue state,
 * and the result of writing the echo carries out that state's step. A write of nothing counts as
 * finished at once, which keeps machine mode moving without an echo. Credentials and commands go
 * to the interpreter session as events, and its output is written back one piece at a time.
 * Closing runs in a fixed order: socket, interpreter session, then this object through its module.
 */
#include "telnet_shell.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "command_events.h"
#include "lcommand.h"
#include "memman.h"
#include "packet.h"
#include "socket.h"
#include "socket_events.h"
#include "sockets.h"
#include "telnet.h"
#include "text_helpers.h"

namespace {

memman_class& ShellClass() {
  static memman_class* const c = memory_manager.add_class("shell", sizeof(shell), nullptr);
  return *c;
}

// IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD, IAC DO TERMINAL-TYPE, IAC DO NAWS, CR LF.
constexpr uint8_t kGreeting[] = {0xFF, 0xFB, 0x01, 0xFF, 0xFB, 0x03, 0xFF,
                                 0xFD, 0x18, 0xFF, 0xFD, 0x1F, 0x0D, 0x0A};
constexpr uint8_t kIac = 0xFF;
// Received as the first octet of the user name it selects machine mode; sent in that mode it takes
// the place of the "$ " prompt.
constexpr uint8_t kMachineMode = 0x10;
constexpr uint8_t kBackspace = 0x08;
// The next piece is asked for only after the last one was written, so 5000 characters of output
// take three reads: 2000, 2000 and 1000.
constexpr int32_t kReadPiece = 2000;
constexpr uint32_t kShutdownOther = 0x70E;  // handled as SOCKET_SHUTDOWN

// The state is kept in telnet_state between packets, so an option sequence split over two packets
// is still recognised.
enum telnet_parse : int32_t { DATA = 0, AFTER_IAC = 1, OPTION = 2, SUBNEGOTIATION = 10,
                              SUBNEGOTIATION_IAC = 11 };

// Takes up to max characters off the front of the line into text (terminated).
void take_text(packet* from, char* text, int max) {
  // The buffer needs max + 1 bytes for the terminator. A missing line gives an empty text.
  const int n = from != nullptr ? from->get_head(text, max) : 0;
  text[n] = '\0';
}

}  // namespace

void* shell::operator new(size_t size) noexcept { return ShellClass().alloc(static_cast<int>(size)); }

void shell::operator delete(void* memory) { ShellClass().free(memory); }

shell* shell::make(telnet* owner, Socket* listener) {
  auto* created = new shell(owner, listener);
  if (created == nullptr) return nullptr;
  // The interpreter session comes before the accept: if it cannot be opened, the connection still
  // waits at the listener and the caller can refuse it there.
  created->session = owner->command->open_session(created, 0, "T_CMD", owner->serial::trace != 0);
  if (created->session == nullptr) {
    delete created;
    return nullptr;
  }
  created->connection = owner->accept(created, listener, SOCKET_OPTION_KEEPALIVE);
  return created;
}

shell::shell(telnet* owner, Socket* listener_socket)
    : serial(owner->serial::level, "T_COMMAND", ShellClass().index_of(this),
             owner->serial::trace != 0, nullptr),
      module(owner),
      listener(listener_socket) {}

shell::~shell() {
  delete line;
  delete pending;
  // A plain memset just before the memory is freed could be optimised away; OPENSSL_cleanse is
  // not.
  OPENSSL_cleanse(password, sizeof password);
}

void shell::serial_event(serial*, event* e) {
  switch (e->code) {
    case SOCKET_ACCEPT_COMPLETE_CODE:
      // Hidden from the start: in machine mode the first packet may already hold the password.
      hide_trace();
      dialogue = ASK_USER;
      write(kGreeting, sizeof kGreeting);
      break;
    case SOCKET_SEND_RESULT_CODE:
      on_send_result();
      break;
    case SOCKET_RECV_RESULT_CODE: {
      auto* result = static_cast<SOCKET_RECV_RESULT*>(e);
      // Taken out of the event, since on_receive now owns the packet and the event is discarded
      // below.
      packet* data = std::exchange(result->data, nullptr);
      on_receive(data, result->flags);
      break;
    }
    case MODULE_LOGIN_RESULT_CODE:
      // The answer may come after the connection has closed; there is then nobody to write to.
      if (connection != nullptr) on_login_result(static_cast<MODULE_LOGIN_RESULT*>(e)->result == 1);
      break;
    case CMD_READ_RESULT_CODE: {
      auto* result = static_cast<CMD_READ_RESULT*>(e);
      if (connection != nullptr) on_output(result->take_data(), result->complete == 1);
      break;
    }
    case SOCKET_SHUTDOWN_CODE:
    case kShutdownOther:
      on_shutdown();
      break;
    case CMD_CLOSE_RESULT_CODE: {
      // Last step of closing: the interpreter session has answered CMD_CLOSE, so it is released
      // first and then this object. Nothing behind the second send touches a member, as the module
      // deletes the shell on that event.
      SERIAL_CLOSE close_session(session, 0);
      send_event(module->command, &close_session);
      session = nullptr;
      SERIAL_CLOSE close_self(this, telnet::SHELL_SESSION);
      send_event(module, &close_self);
      break;
    }
    default:
      break;
  }
  e->discard();
}

// Does what the current dialogue state calls for once a write is out. Each step sets the next
// state before it writes, because the result of that write is judged by the new state. The reading
// states fall to the default branch, which fetches input.
void shell::on_send_result() {
  // Nothing is written behind a requested shutdown.
  if (connection == nullptr || shutting != 0) return;
  switch (dialogue) {
    case ASK_USER:
      dialogue = READING_USER;
      write("user: ");
      break;
    case USER_COMPLETE:
      take_text(line, user, sizeof user - 1);
      delete std::exchange(line, nullptr);
      dialogue = READING_PASSWORD;
      write("password: ");
      break;
    case PASSWORD_COMPLETE: {
      take_credentials();
      MODULE_LOGIN login(user, password, static_cast<uint32_t>(connection->serial::number), 0);
      // Wiped as soon as the event is built, so the password does not stay in the session while
      // the check runs.
      OPENSSL_cleanse(password, sizeof password);
      send_event(session, &login);
      break;
    }
    case PROMPT:
      dialogue = READING_COMMAND;
      if (machine_mode != 0) {
        write(&kMachineMode, 1);
      } else {
        write("$ ");
      }
      break;
    case COMMAND_RUNNING: {
      // Only the first pass has a line and starts the command; later passes, one after each
      // written piece, just read on.
      if (line != nullptr) {
        CMD_START start(std::exchange(line, nullptr));
        send_event(session, &start);
      }
      CMD_READ read(kReadPiece);
      send_event(session, &read);
      break;
    }
    case EXIT_TYPED:
      shut_down();
      break;
    default:
      // Octets left from an earlier packet go first. If "admin" and "secret", each with its
      // carriage return, arrive together, input stops behind the first one and the rest waits here
      // until "password: " has been written.
      if (pending != nullptr) {
        input(std::exchange(pending, nullptr));
      } else {
        SOCKET_RECV receive(256, SOCKET_RECV_SHORT_OK);
        send_event(connection, &receive);
      }
  }
}

void shell::take_credentials() {
  if (machine_mode == 0) {
    take_text(line, password, sizeof password - 1);
  } else {
    // "user password": the name up to the first blank, then the password behind it.
    char text[sizeof user + sizeof password + 1];
    take_text(line, text, sizeof text - 1);
    // For "admin secret" the name length is 5, and the password starts behind the blank at index
    // 6. Without a blank the password is empty, unless the name is over-long.
    const size_t name_length = std::min(std::strcspn(text, " "), sizeof user - 1);
    std::memcpy(user, text, name_length);
    user[name_length] = '\0';
    const char* rest = text + name_length;
    if (*rest == ' ') ++rest;
    std::strncpy(password, rest, sizeof password - 1);
    // strncpy writes no terminator when the password fills all 15 characters.
    password[sizeof password - 1] = '\0';
    OPENSSL_cleanse(text, sizeof text);
  }
  if (line != nullptr) {
    // What is left of an over-long line carries password characters too.
    line->rem_head(line->length);
    delete std::exchange(line, nullptr);
  }
}

void shell::on_receive(packet* data, uint32_t flags) {
  if (connection == nullptr) {
    delete data;
    return;
  }
  if ((flags & SOCKET_RECV_END) != 0) {
    // Data that came with the end of the stream is still processed before the shutdown is asked
    // for.
    input(data);
    shut_down();
    return;
  }
  // Delivers nothing before the end of the stream: reading resumes after the echo is out. Sent
  // before the input is processed, since a dialogue step with nothing to write asks for the
  // next read at once.
  SOCKET_RECV until_end(0, 0);
  send_event(connection, &until_end);
  input(data);
}

void shell::on_login_result(bool accepted) {
  if (accepted) {
    restore_trace();
    dialogue = PROMPT;
    write(machine_mode != 0 ? "ok\r\n" : "\r\n");
    return;
  }
  // Attempts are limited in both modes, so that no client can try passwords without end.
  const bool give_up = ++login_retries >= MAX_LOGINS;
  // In machine mode the next attempt is again a whole "user password" line, so the dialogue
  // returns to the password and not to the user name.
  if (machine_mode != 0) {
    dialogue = READING_PASSWORD;
    static constexpr char kRefused[] = {'?', '\r', '\n', static_cast<char>(kMachineMode)};
    // The last refusal leaves out the fourth octet, the prompt, as no further attempt is read. The
    // length is explicit because the array has no terminator.
    write(kRefused, give_up ? 3 : static_cast<int>(sizeof kRefused));
  } else {
    dialogue = ASK_USER;
    write("\r\n");
  }
  // With MAX_LOGINS at 3 the third refusal gets here. The refusal text is already sent, and its
  // result then moves nothing on.
  if (give_up) shut_down();
}

void shell::on_output(packet* data, bool complete) {
  // Set before the send: an empty last piece moves the dialogue on at once and must find PROMPT,
  // or it would ask for another piece.
  if (complete) dialogue = PROMPT;
  send(data);
}

void shell::on_shutdown() {
  if (connection == nullptr) return;
  // Must come before connection is cleared, since it also restores the socket's trace flag.
  restore_trace();
  SERIAL_CLOSE close_socket(std::exchange(connection, nullptr), 0);
  send_event(module->sockets, &close_socket);
  CMD_CLOSE close;
  send_event(session, &close);
}

void shell::input(packet* data) {
  if (data->length == 0) {
    delete data;
    return;
  }
  char echo[MAX_ECHO];
  int echo_length = 0;
  bool line_end = false;
  // Stops while the echo still has room for the longest echo of one octet (three).
  while (!line_end && data->length > 0 && echo_length <= MAX_ECHO - 3) {
    uint8_t octet = 0;
    data->get_head(&octet, 1);
    line_end = take_octet(octet, echo, echo_length);
  }
  // A second line, or input whose echo would not fit, is kept for the send result to pick up.
  if (data->length > 0) {
    pending = data;
  } else {
    delete data;
  }
  // Before the write, which in machine mode or with an empty echo runs the next step directly and
  // needs the new state.
  if (line_end) line_ended();
  if (machine_mode != 0) echo_length = 0;  // no echo, but a send whose result moves on
  write(echo, echo_length);
}

// One received octet through the option parser; true when it was a carriage return.
bool shell::take_octet(uint8_t octet, char* echo, int& echo_length) {
  switch (telnet_state) {
    case DATA:
      if (octet == kIac) {
        telnet_state = AFTER_IAC;
        return false;
      }
      data_octet(octet, echo, echo_length);
      return octet == '\r';
    case AFTER_IAC:
      if (octet == 250) {
        telnet_state = SUBNEGOTIATION;
      } else if (octet >= 251 && octet <= 254) {
        telnet_state = OPTION;  // WILL, WONT, DO, DONT: the option byte follows, unanswered
      } else {
        telnet_state = DATA;
      }
      return false;
    case SUBNEGOTIATION:
      if (octet == kIac) telnet_state = SUBNEGOTIATION_IAC;
      return false;
    case SUBNEGOTIATION_IAC:
      // Only F0 behind an IAC ends the subnegotiation; a doubled FF is part of its data.
      telnet_state = octet == 0xF0 ? DATA : SUBNEGOTIATION;
      return false;
    default:
      telnet_state = DATA;
      return false;
  }
}

void shell::data_octet(uint8_t octet, char* echo, int& echo_length) {
  // Clients end a line with CR LF or CR NUL. The carriage return alone ends it here, so a NUL or
  // line feed is dropped.
  if (octet == 0x00) return;
  if (octet == kBackspace) {
    // With a character to erase the echo is backspace, blank, backspace. On an empty line only the
    // last two are sent, which leaves the cursor where it was and so protects the prompt.
    if (line != nullptr && line->length > 0) {
      line->rem_tail(1);
      echo[echo_length++] = static_cast<char>(kBackspace);
    }
    echo[echo_length++] = ' ';
    echo[echo_length++] = static_cast<char>(kBackspace);
    return;
  }
  if (octet == '\n') return;
  if (octet == '\r') {
    echo[echo_length++] = '\r';
    echo[echo_length++] = '\n';
    return;
  }
  // Counts only before any character of the name. Nothing is echoed, and the rest of the line is
  // read as name and password together.
  if (dialogue == READING_USER && line == nullptr && octet == kMachineMode) {
    machine_mode = 1;
    dialogue = READING_PASSWORD;
    return;
  }
  if (line == nullptr) line = new packet();
  if (line->length >= MAX_LINE) return;
  line->put_tail(&octet, 1);
  echo[echo_length++] = dialogue == READING_PASSWORD ? '*' : static_cast<char>(octet);
}

void shell::line_ended() {
  // A bare carriage return still needs a packet: without one COMMAND_RUNNING would read output
  // without having started a command.
  if (line == nullptr) line = new packet();
  if (dialogue == READING_PASSWORD) {
    dialogue = PASSWORD_COMPLETE;
  } else if (dialogue == READING_USER) {
    dialogue = USER_COMPLETE;
  } else if (dialogue == READING_COMMAND) {
    // Five characters are looked at, one more than "exit" has, so that a longer word such as
    // "exits" differs. The line itself stays whole for CMD_START.
    char text[6];
    const int n = line->look_head(text, 5);
    text[n] = '\0';
    dialogue = str_match("exit", text) ? EXIT_TYPED : COMMAND_RUNNING;
  }
}

void shell::write(const void* text, int length) { send(new packet(text, length)); }

void shell::send(packet* data) {
  if (data->length == 0) {
    // Nothing to write: the dialogue moves on as a send result would move it.
    delete data;
    on_send_result();
    return;
  }
  SOCKET_SEND request(data);
  send_event(connection, &request);
}

void shell::write(const char* text) { write(text, static_cast<int>(std::strlen(text))); }

void shell::shut_down() {
  // Asks only once. The connection stays set until the shutdown event arrives, and on_shutdown
  // then clears it.
  if (connection == nullptr || shutting != 0) return;
  shutting = 1;
  SOCKET_SHUTDOWN shutdown(0);
  send_event(connection, &shutdown);
}

void shell::hide_trace() {
  // A second call would save the already cleared flags, and the restore would then leave tracing
  // off.
  if (hidden != 0) return;
  hidden = 1;
  own_trace = trace;
  trace = 0;
  if (connection != nullptr) {
    connection_trace = connection->serial::trace;
    connection->serial::trace = 0;
  }
}

void shell::restore_trace() {
  if (hidden == 0) return;
  hidden = 0;
  trace = own_trace;
  if (connection != nullptr) connection->serial::trace = connection_trace;
}
