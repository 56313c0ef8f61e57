// An event class for kernel tests: a number and an optional packet that travels with it.
#pragma once

#include <cstdint>

#include "event.h"
#include "packet.h"

namespace sdk_testing {

struct test_event_fields {
  uint32_t value;
  packet* data;
};

struct test_event : event_of<test_event, test_event_fields> {
  // Block 0x21, where the protocol engines' own events live: no printed class of the kernel's.
  static constexpr uint32_t CODE = 0x2101;

  explicit test_event(uint32_t value, packet* data = nullptr, uint32_t code = CODE)
      : event_of(code, test_event_fields{value, data}) {}
  int print_name(char* buffer, int size) override {
    return print_event_name(buffer, size, "TEST_EVENT");
  }
  packet** packet_ref() override { return &data; }
  void discard() override {
    delete data;
    data = nullptr;
  }
};

}  // namespace sdk_testing
