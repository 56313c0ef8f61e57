// A serial that records what the kernel delivers to it: each event (code, sender, payload and
// packet bytes) and each timeout, numbered in one order shared by every recording serial of
// the process, so that tests can check who got what in which order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "serial.h"

namespace sdk_testing {

struct Delivery {
  uint64_t order = 0;      // across every recording serial of the process
  std::string receiver;    // the receiving serial's name
  bool timeout = false;    // a timer expired (context) rather than an event arrived
  uint32_t code = 0;
  const serial* from = nullptr;
  std::vector<uint8_t> payload;       // the event's bytes behind its base part
  std::vector<uint8_t> packet_bytes;  // the bytes of the packet the event carries, if any
  uintptr_t context = 0;
  uint32_t tick = 0;  // the kernel's tick count at delivery
  bool nested = false;  // delivered while the sender's handler was still running
};

class RecordingSerial : public serial {
 public:
  RecordingSerial(kernel_level* level, const char* name, uint16_t number = 0, bool trace = false,
                  module* owner = nullptr);

  // Runs after the delivery is recorded: a scenario's handler (send, start timers, spend time).
  std::function<void(serial* from, event* e)> on_event;
  std::function<void(uintptr_t context)> on_timeout;

  const std::vector<Delivery>& deliveries() const { return deliveries_; }
  // Codes (or, for timeouts, contexts) in the order they arrived here.
  std::vector<uint32_t> codes() const;

  void serial_event(serial* from, event* e) override;
  void serial_timeout(uintptr_t context) override;

 private:
  Delivery& record();

  std::vector<Delivery> deliveries_;
};

// Every delivery to any recording serial, in the order they happened.
const std::vector<Delivery>& journal();
// "name:code" (hex) and "name:timeout(context)" lines of the journal.
std::vector<std::string> journal_lines();
void clear_journal();

}  // namespace sdk_testing
