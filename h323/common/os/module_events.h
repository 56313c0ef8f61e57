// The MODULE block (0x02): what the module manager and the modules tell each other.
//
// The login events (0x204 to 0x206) carry buffer-manager texts of the command interpreter's
// exchange and are declared with it; their codes and names are here.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "event.h"

class packet;

enum : uint32_t {
  MODULE_STOP_CODE = 0x200,
  MODULE_STOP_RESULT_CODE = 0x201,
  MODULE_UPDATE_CODE = 0x202,
  MODULE_UPDATE_RESULT_CODE = 0x203,
  MODULE_LOGIN_CODE = 0x204,
  MODULE_LOGIN_DIGEST_CODE = 0x205,
  MODULE_LOGIN_RESULT_CODE = 0x206,
  MODULE_CMD_CODE = 0x207,
  MODULE_CMD_RESULT_CODE = 0x208,
  MODULE_UPLOAD_CODE = 0x209,
  MODULE_UPLOAD_RESULT_CODE = 0x20A,
  MODULE_LOGOUT_CODE = 0x20B,
  MODULE_LOGOUT_RESULT_CODE = 0x20C,
  MODULE_RESET_NOTIFY_CODE = 0x20D,
};

// The printed name of a MODULE code ("MODULE_STOP" ...), or none outside the block.
const char* module_event_name(uint32_t code);

struct no_fields {};
struct value_fields {
  uint32_t value;
};
struct packet_fields {
  packet* data;
};

// An event of the block whose print is its name alone.
template <uint32_t Code, class Fields = no_fields>
struct module_event : event_of<module_event<Code, Fields>, Fields> {
  explicit module_event(const Fields& fields = Fields())
      : event_of<module_event<Code, Fields>, Fields>(Code, fields) {}
  int print_name(char* buffer, int size) override {
    return print_event_name(buffer, size, module_event_name(Code));
  }
};

// Deletes the packet (none is fine) and sets the field to none.
void discard_packet(packet*& data);

// Fields whose member `data` is a packet that travels with the event.
template <class Fields>
concept carries_packet_fields = requires(Fields fields) {
  { fields.data } -> std::same_as<packet*&>;
};

// The packet handling of an event whose Fields carry a packet, put over its Base (event_of or a
// class derived from it): the receiver takes the packet over (take_data, or setting `data` to
// none), and discard deletes what is still set, so that an event sent to nobody loses no pool
// block. It adds no member, so the event keeps its base's size, layout and byte-copy rule.
template <class Base>
struct packet_event : Base {
  using Base::Base;
  packet** packet_ref() override { return &this->data; }
  void discard() override { discard_packet(this->data); }
  packet* take_data() { return std::exchange(this->data, nullptr); }
};

// The base of an event family whose members differ in whether their Fields carry a packet.
template <class Self, class Fields>
using event_of_fields = std::conditional_t<carries_packet_fields<Fields>,
                                           packet_event<event_of<Self, Fields>>,
                                           event_of<Self, Fields>>;

// An event of the block that carries a packet.
template <uint32_t Code>
struct module_packet_event : packet_event<event_of<module_packet_event<Code>, packet_fields>> {
  explicit module_packet_event(packet* data)
      : packet_event<event_of<module_packet_event<Code>, packet_fields>>(Code,
                                                                         packet_fields{data}) {}
  int print_name(char* buffer, int size) override {
    return print_event_name(buffer, size, module_event_name(Code));
  }
};

using MODULE_STOP = module_event<MODULE_STOP_CODE>;
using MODULE_STOP_RESULT = module_event<MODULE_STOP_RESULT_CODE, value_fields>;
using MODULE_UPDATE = module_packet_event<MODULE_UPDATE_CODE>;
using MODULE_UPDATE_RESULT = module_event<MODULE_UPDATE_RESULT_CODE, value_fields>;
using MODULE_CMD = module_packet_event<MODULE_CMD_CODE>;
using MODULE_CMD_RESULT = module_packet_event<MODULE_CMD_RESULT_CODE>;
using MODULE_LOGOUT = module_event<MODULE_LOGOUT_CODE>;
using MODULE_LOGOUT_RESULT = module_event<MODULE_LOGOUT_RESULT_CODE>;

struct upload_fields {
  packet* data;
  uint8_t start;
  uint8_t complete;
};
struct MODULE_UPLOAD : packet_event<event_of<MODULE_UPLOAD, upload_fields>> {
  MODULE_UPLOAD(packet* data, bool start, bool complete)
      : packet_event(MODULE_UPLOAD_CODE, upload_fields{data, start, complete}) {}
  int print_name(char* buffer, int size) override;
};

struct upload_result_fields {
  uint8_t complete;
};
struct MODULE_UPLOAD_RESULT : event_of<MODULE_UPLOAD_RESULT, upload_result_fields> {
  explicit MODULE_UPLOAD_RESULT(bool complete)
      : event_of(MODULE_UPLOAD_RESULT_CODE, upload_result_fields{complete}) {}
  int print_name(char* buffer, int size) override;
};

struct reset_notify_fields {
  uint16_t pass;  // 3, 2, 1, 0: the last one comes right before MODULE_STOP
};
using MODULE_RESET_NOTIFY = module_event<MODULE_RESET_NOTIFY_CODE, reset_notify_fields>;
