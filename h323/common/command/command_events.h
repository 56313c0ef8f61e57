// The command interpreter's exchange with its client: the login events of the MODULE block
// (0x204, 0x206) and the CMD events (class 0x0B).
//
// The login texts are buffers of the buffer manager and a packet travels with its event: the
// receiver takes a member over by setting it to none, and discard releases what is still set,
// so that an answer sent to nobody loses no pool block. The login events print their names
// only: a password never reaches a trace.
#pragma once

#include <cstdint>

#include "event.h"
#include "module_events.h"

class packet;

enum : uint32_t {
  CMD_START_CODE = 0xB00,
  CMD_READ_CODE = 0xB01,
  CMD_READ_RESULT_CODE = 0xB02,
  CMD_WRITE_CODE = 0xB03,
  CMD_WRITE_RESULT_CODE = 0xB04,
  CMD_CLOSE_CODE = 0xB07,
  CMD_CLOSE_RESULT_CODE = 0xB08,
};

// The printed name of a CMD code ("CMD_START" ...), "(?)" for one the block does not use.
const char* cmd_event_name(uint32_t code);

struct module_login_fields {
  char* user;      // buffer-manager text
  char* password;  // buffer-manager text
  uint32_t word;   // the client's; the interpreter does not read it
  uint8_t flag;    // the client's
};
struct MODULE_LOGIN : event_of<MODULE_LOGIN, module_login_fields> {
  // Copies both texts into buffers of the buffer manager.
  MODULE_LOGIN(const char* user, const char* password, uint32_t word, uint8_t flag);
  int print_name(char* buffer, int size) override;
  void discard() override;
};

struct module_login_result_fields {
  uint32_t word;
  char* text;  // buffer-manager text, or none
  uint8_t result;  // 1 accepted, 0 refused
};
struct MODULE_LOGIN_RESULT : event_of<MODULE_LOGIN_RESULT, module_login_result_fields> {
  explicit MODULE_LOGIN_RESULT(bool accepted)
      : event_of(MODULE_LOGIN_RESULT_CODE, module_login_result_fields{0, nullptr,
                                                                      accepted ? uint8_t{1}
                                                                               : uint8_t{0}}) {}
  int print_name(char* buffer, int size) override;
  void discard() override;
};

struct cmd_no_fields {};
struct cmd_count_fields {
  int32_t count;
};
struct cmd_packet_fields {
  packet* data;
};
struct cmd_packet_complete_fields {
  packet* data;
  uint8_t complete;
};

// A CMD event; those whose Fields carry a packet handle it as packet_event does.
template <uint32_t Code, class Fields = cmd_no_fields>
struct cmd_event : event_of_fields<cmd_event<Code, Fields>, Fields> {
  explicit cmd_event(const Fields& fields = Fields())
      : event_of_fields<cmd_event<Code, Fields>, Fields>(Code, fields) {}
  int print_name(char* buffer, int size) override;
};

// Prints the event of `code` whose fields are at `fields`, as its print_name does.
int print_cmd_event(char* buffer, int size, uint32_t code, const void* fields);

template <uint32_t Code, class Fields>
int cmd_event<Code, Fields>::print_name(char* buffer, int size) {
  return print_cmd_event(buffer, size, Code, static_cast<const Fields*>(this));
}

struct CMD_START : cmd_event<CMD_START_CODE, cmd_packet_fields> {
  explicit CMD_START(packet* line) : cmd_event({line}) {}
};
struct CMD_READ : cmd_event<CMD_READ_CODE, cmd_count_fields> {
  explicit CMD_READ(int32_t count) : cmd_event({count}) {}
};
struct CMD_READ_RESULT : cmd_event<CMD_READ_RESULT_CODE, cmd_packet_complete_fields> {
  CMD_READ_RESULT(packet* data, bool complete)
      : cmd_event({data, complete ? uint8_t{1} : uint8_t{0}}) {}
};
struct CMD_WRITE : cmd_event<CMD_WRITE_CODE, cmd_packet_complete_fields> {
  CMD_WRITE(packet* data, bool complete) : cmd_event({data, complete ? uint8_t{1} : uint8_t{0}}) {}
};
using CMD_WRITE_RESULT = cmd_event<CMD_WRITE_RESULT_CODE>;
using CMD_CLOSE = cmd_event<CMD_CLOSE_CODE>;
using CMD_CLOSE_RESULT = cmd_event<CMD_CLOSE_RESULT_CODE>;
