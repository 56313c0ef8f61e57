/*
 * Writes down what the kernel delivers before a test's handler gets to react to it. The two entry
 * points take a new record from record(), fill in the parts of an event or a timeout, copy it into
 * the process-wide journal and only then run the handler inside a HandlerScope. A handler that
 * causes another delivery therefore finds its own record already in place, and the inner one is
 * marked nested.
 */
#include "recording_serial.h"

#include <cstdio>

#include "event.h"
#include "kernel.h"
#include "packet.h"

namespace sdk_testing {

namespace {

std::vector<Delivery> g_journal;
uint64_t g_next_order = 0;
// Handlers of recording serials running now: a delivery inside one is a nested call.
int g_handler_depth = 0;

class HandlerScope {
 public:
  HandlerScope() { ++g_handler_depth; }
  ~HandlerScope() { --g_handler_depth; }
};

std::vector<uint8_t> PacketBytes(packet* p) {
  std::vector<uint8_t> bytes;
  if (p == nullptr) return bytes;
  bytes.resize(static_cast<size_t>(p->length));
  p->look_head(bytes.data(), p->length);
  return bytes;
}

}  // namespace

RecordingSerial::RecordingSerial(kernel_level* level, const char* name, uint16_t number,
                                 bool trace, module* owner)
    : serial(level, name, number, trace, owner) {}

// The reference points into deliveries_ and holds only until the next delivery to this serial;
// callers finish with it before the handler runs, as a nested delivery may move the vector.
Delivery& RecordingSerial::record() {
  Delivery& d = deliveries_.emplace_back();
  d.order = g_next_order++;
  d.receiver = name;
  d.tick = kernel().ticks();
  d.nested = g_handler_depth > 0;
  return d;
}

void RecordingSerial::serial_event(serial* from, event* e) {
  Delivery& d = record();
  d.code = e->code;
  d.from = from;
  const auto* bytes = reinterpret_cast<const uint8_t*>(e);
  // Raw bytes, so a pointer field such as test_event's data appears here as an address.
  d.payload.assign(bytes + sizeof(event), bytes + e->size);
  if (packet** ref = e->packet_ref()) d.packet_bytes = PacketBytes(*ref);
  g_journal.push_back(d);
  HandlerScope scope;
  // What every serial does with it: its moved timer runs on for the ticks it had left.
  if (e->code == SERIAL_RESTART_TIMER_CODE) static_cast<SERIAL_RESTART_TIMER*>(e)->restart();
  if (on_event) on_event(from, e);
}

void RecordingSerial::serial_timeout(uintptr_t context) {
  Delivery& d = record();
  d.timeout = true;
  d.context = context;
  g_journal.push_back(d);
  HandlerScope scope;
  if (on_timeout) on_timeout(context);
}

std::vector<uint32_t> RecordingSerial::codes() const {
  std::vector<uint32_t> codes;
  for (const Delivery& d : deliveries_) {
    codes.push_back(d.timeout ? static_cast<uint32_t>(d.context) : d.code);
  }
  return codes;
}

const std::vector<Delivery>& journal() { return g_journal; }

std::vector<std::string> journal_lines() {
  std::vector<std::string> lines;
  for (const Delivery& d : g_journal) {
    char line[128];
    if (d.timeout) {
      std::snprintf(line, sizeof line, "%s:timeout(%lu)", d.receiver.c_str(),
                    static_cast<unsigned long>(d.context));
    } else {
      std::snprintf(line, sizeof line, "%s:%x", d.receiver.c_str(), d.code);
    }
    lines.emplace_back(line);
  }
  return lines;
}

// The order counter and the serials' own lists stay, so later deliveries are numbered on.
void clear_journal() { g_journal.clear(); }

}  // namespace sdk_testing
