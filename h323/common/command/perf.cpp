/*
 * Runs a throughput test over one accepted socket with a little HTTP: a GET is answered with as
 * many filler octets as its path asks for, a PUT is read until that many have come. Socket events
 * drive it: received packets build the header until on_request picks SENDING or RECEIVING, send
 * results pull the next piece, and DONE follows. A shutdown event then makes it ask the telnet
 * module to end the session.
 */
#include "perf.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "kernel_trace.h"
#include "memman.h"
#include "packet.h"
#include "socket.h"
#include "socket_events.h"
#include "sockets.h"
#include "telnet.h"

namespace {

memman_class& PerfClass() {
  static memman_class* const c = memory_manager.add_class("perf", sizeof(perf), nullptr);
  return *c;
}

constexpr uint32_t kShutdownOther = 0x70E;

}  // namespace

// Being noexcept, it makes a new expression give null, without running the constructor, when alloc
// returns null; make depends on that.
void* perf::operator new(size_t size) noexcept { return PerfClass().alloc(static_cast<int>(size)); }

void perf::operator delete(void* memory) { PerfClass().free(memory); }

perf* perf::make(telnet* owner, Socket* listener) {
  auto* created = new perf(owner, listener);
  if (created == nullptr) return nullptr;
  trace_printf("perf: new perf");
  created->connection = owner->accept(
      created, listener, SOCKET_OPTION_KEEPALIVE | SOCKET_OPTION_AUTO_RECEIVE);
  return created;
}

perf::perf(telnet* owner, Socket* listener_socket)
    : serial(owner->serial::level, "T_PERF", PerfClass().index_of(this), owner->serial::trace != 0,
             nullptr),
      module(owner),
      listener(listener_socket) {
  std::memset(data, 'Z', sizeof data);
}

perf::~perf() {
  delete header;
  trace_printf("perf: ~perf");
}

void perf::serial_event(serial*, event* e) {
  switch (e->code) {
    case SOCKET_ACCEPT_COMPLETE_CODE:
      state = READING_REQUEST;
      receive();
      break;
    case SOCKET_RECV_RESULT_CODE: {
      auto* result = static_cast<SOCKET_RECV_RESULT*>(e);
      on_receive(std::exchange(result->data, nullptr), result->flags);
      break;
    }
    case SOCKET_SEND_RESULT_CODE:
      if (state == SENDING) on_send_result();
      break;
    case SOCKET_SHUTDOWN_CODE:
    case kShutdownOther:
      on_shutdown(e->code);
      break;
    default:
      break;
  }
  e->discard();
}

void perf::on_receive(packet* received, uint32_t flags) {
  if (connection == nullptr) {
    delete received;
    return;
  }
  const uint32_t length = static_cast<uint32_t>(received->length);
  if (state == READING_REQUEST) {
    if (header == nullptr) header = new packet();
    header->join(received);
    received = nullptr;
    // on_request also returns false when it refuses an overlong header; the state is then DONE and
    // no further receive is asked for here.
    if (!on_request() && state == READING_REQUEST) receive();
  } else if (state == RECEIVING) {
    count += length;
    receive_more();
  } else {
    // Input in the other states is dropped, but a receive stays pending so that the remote's end
    // is still noticed.
    receive();
  }
  delete received;
  if ((flags & SOCKET_RECV_END) != 0) {
    shut_down();
    trace_printf("perf: EOF from remote");
  }
}

bool perf::on_request() {
  int end = 0;
  int end_length = 0;
  if (!header->find_header_end(end, end_length)) {
    if (header->length > MAX_HEADER) refuse();
    return false;
  }
  char text[REQUEST_TEXT + 1];
  const int n = header->look_head(text, REQUEST_TEXT);
  text[n] = '\0';
  trace_printf("perf: %s", text);
  // The body begins behind the header: a PUT counts only what follows it.
  header->rem_head(end + end_length);
  // With 100 octets gathered and a header of 44 including its end, 56 count as body.
  const uint32_t body = static_cast<uint32_t>(header->length);
  delete std::exchange(header, nullptr);
  // Skips "get /" or "put /": "GET /1000 HTTP/1.0" asks for 1000, a path without leading digits
  // for 0.
  const char* digits = n > 5 ? text + 5 : "";
  const unsigned long asked = std::strtoul(digits, nullptr, 10);
  const bool get = strncasecmp(text, "get ", 4) == 0;
  const bool put = strncasecmp(text, "put ", 4) == 0;
  if ((!get && !put) || asked > MAX_REQUESTED) {
    refuse();
    return true;
  }
  requested = static_cast<uint32_t>(asked);
  if (get) {
    state = SENDING;
    count = 0;
    char length_line[40];
    std::snprintf(length_line, sizeof length_line, "Content-Length: %u", requested);
    // No data is sent here: the result of a header write starts the first piece in on_send_result.
    write("HTTP/1.0 200 OK");
    write("\r\n");
    write(length_line);
    write("\r\n");
    write("\r\n");
    std::memset(data, '?', sizeof data);
  } else {
    state = RECEIVING;
    count = body;
  }
  trace_printf("perf: state=%i requested=%i", state, requested);
  if (state == RECEIVING) {
    receive_more();  // the body may have come with the header
  } else {
    receive();
  }
  return true;
}

// A PUT of 100 with 30 octets behind its header asks for more at 30 and answers once count reaches
// 100; a PUT of 0 is answered at once.
void perf::receive_more() {
  if (count < requested) {
    receive();
    return;
  }
  write("HTTP/1.0 200 OK");
  write("\r\n");
  write("\r\n");
  trace_printf("perf: recvd %i bytes, closing...", count);
  state = DONE;
  shut_down();
}

void perf::refuse() {
  delete std::exchange(header, nullptr);
  write("HTTP/1.0 401 invalid request mode, only PUT/GET supported");
  write("\r\n");
  trace_printf("perf: invalid request: not GET/PUT");
  state = DONE;
  shut_down();
}

void perf::on_send_result() {
  if (count < requested) {
    const uint32_t piece = std::min<uint32_t>(requested - count, DATA_SIZE);
    // count grows when a piece is handed over, not when it is confirmed, so the closing waits for
    // a further send result.
    count += piece;
    SOCKET_SEND send(new packet(data, static_cast<int>(piece)));
    send_event(connection, &send);
    return;
  }
  trace_printf("perf: xferred %i bytes, closing...", count);
  state = DONE;
  shut_down();
}

void perf::on_shutdown(uint32_t code) {
  // Clearing connection makes on_receive drop packets that come later.
  if (code == SOCKET_SHUTDOWN_CODE && connection != nullptr) {
    trace_printf("perf: closing socket");
    SERIAL_CLOSE close_socket(std::exchange(connection, nullptr), 0);
    send_event(module->sockets, &close_socket);
  }
  trace_printf("perf: closing perf");
  SERIAL_CLOSE close_self(this, telnet::PERF_SESSION);
  send_event(module, &close_self);
}

void perf::write(const char* text) {
  SOCKET_SEND send(new packet(text, static_cast<int>(std::strlen(text))));
  send_event(connection, &send);
}

void perf::receive() {
  // A result may carry fewer octets than asked, which is why header pieces are joined and body
  // lengths summed.
  SOCKET_RECV request(DATA_SIZE, SOCKET_RECV_SHORT_OK);
  send_event(connection, &request);
}

void perf::shut_down() {
  // The end of a transfer and the remote's end can both lead here, but the shutdown is sent once.
  if (connection == nullptr || shutting != 0) return;
  shutting = 1;
  SOCKET_SHUTDOWN shutdown(0);
  send_event(connection, &shutdown);
}
