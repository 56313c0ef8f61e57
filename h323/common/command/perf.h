// One throughput session ("T_PERF"): answers a minimal HTTP/1.0 request whose path is a byte
// count, GET with that many bytes, PUT by reading that many body bytes, then closes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "serial.h"

class Socket;
class packet;
class telnet;

class perf : public serial {
 public:
  static constexpr int DATA_SIZE = 1518;
  // Largest transfer a request may ask for.
  static constexpr uint32_t MAX_REQUESTED = 64u * 1024 * 1024;
  // Request text kept for the trace.
  static constexpr int REQUEST_TEXT = 40;
  // A request header longer than this is refused.
  static constexpr int MAX_HEADER = 4096;

  enum state_code : int32_t { DONE = 0, READING_REQUEST = 1, SENDING = 2, RECEIVING = 4 };

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* memory);

  static perf* make(telnet* owner, Socket* listener);
  ~perf() override;

  void serial_event(serial* from, event* e) override;

  telnet* module;
  Socket* listener;
  Socket* connection = nullptr;
  int32_t state = READING_REQUEST;
  uint32_t count = 0;
  uint32_t requested = 0;
  uint8_t data[DATA_SIZE];

 private:
  perf(telnet* owner, Socket* listener);
  void on_receive(packet* received, uint32_t flags);
  // False when the header is not complete yet.
  bool on_request();
  void on_send_result();
  void on_shutdown(uint32_t code);
  // Another piece of a PUT's body, or the answer once all of it came.
  void receive_more();
  void refuse();
  void write(const char* text);
  void receive();
  void shut_down();

  packet* header = nullptr;  // the request received so far
  uint8_t shutting = 0;
};
