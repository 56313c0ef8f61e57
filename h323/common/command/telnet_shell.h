// One telnet maintenance connection ("T_COMMAND"): the telnet dialogue that asks for user name
// and password, has the command interpreter check them, then passes each typed line to it and
// writes its output back. Each write is one SOCKET_SEND whose result moves the dialogue on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "serial.h"

class Socket;
class packet;
class telnet;

class shell : public serial {
 public:
  // Characters a typed line keeps; further ones are dropped unechoed.
  static constexpr int MAX_LINE = 2048;
  static constexpr int MAX_ECHO = 270;
  static constexpr uint16_t MAX_LOGINS = 3;

  enum dialogue_state : int32_t {
    ASK_USER = -1,
    READING_USER = -2,
    USER_COMPLETE = -3,
    READING_PASSWORD = -4,
    PASSWORD_COMPLETE = -5,
    PROMPT = 0,
    READING_COMMAND = 1,
    COMMAND_RUNNING = 2,
    EXIT_TYPED = 3,
  };

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* memory);

  // A session with its interpreter session and connection socket, accepting the connection
  // that waits at the listener; none when there is no memory for it.
  static shell* make(telnet* owner, Socket* listener);
  ~shell() override;

  void serial_event(serial* from, event* e) override;

  telnet* module;
  serial* session = nullptr;  // the interpreter's session "T_CMD"
  Socket* listener;
  uint8_t machine_mode = 0;
  char user[32] = "";
  char password[16] = "";
  uint16_t login_retries = 0;
  Socket* connection = nullptr;  // "T_ACCEPT", none once it has closed
  int32_t dialogue = ASK_USER;
  int32_t telnet_state = 0;
  packet* line = nullptr;
  packet* pending = nullptr;

 private:
  shell(telnet* owner, Socket* listener);
  void on_send_result();
  void on_receive(packet* data, uint32_t flags);
  void on_login_result(bool accepted);
  void on_output(packet* data, bool complete);
  void on_shutdown();
  void take_credentials();
  void input(packet* data);
  bool take_octet(uint8_t octet, char* echo, int& echo_length);
  void data_octet(uint8_t octet, char* echo, int& echo_length);
  void line_ended();
  void write(const void* text, int length);
  void write(const char* text);
  // One SOCKET_SEND of the packet; an empty one is not sent.
  void send(packet* data);
  void shut_down();
  // Neither this serial nor its connection traces while a login is read: the received
  // bytes and their echo would show the password.
  void hide_trace();
  void restore_trace();

  uint8_t shutting = 0;
  uint8_t hidden = 0;
  uint8_t own_trace = 0;
  uint8_t connection_trace = 0;
};
