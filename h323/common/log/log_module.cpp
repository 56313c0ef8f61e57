#include "log_module.h"

#include <cstring>
#include <ctime>
#include <utility>

#include "idebug.h"
#include "kernel.h"
#include "log_events.h"
#include "memman.h"
#include "modman.h"
#include "module_events.h"
#include "packet.h"
#include "socket.h"
#include "socket_events.h"
#include "sockets.h"
#include "text_helpers.h"
#include "trace_format.h"
#include "url_text.h"

namespace {

memman_class& LogClass() {
  static memman_class* const c = memory_manager.add_class("log", sizeof(log_module), nullptr);
  return *c;
}

#define LOG_REPORT(...) error_print(error_location(__FILE__, __LINE__, false, false), __VA_ARGS__)

log_class the_class;

constexpr uint32_t kReceiveSize = 1000;
constexpr int kQueryPiece = 99;
// Other ports of the sockets module end a socket with the code behind SOCKET_SHUTDOWN.
constexpr uint32_t kSocketEndedCode = SOCKET_SHUTDOWN_CODE + 1;
constexpr char kRequestEnd[] = " HTTP/1.0\r\nUser-Agent: Morvaselkin\r\n\r\n";
constexpr int kStampSize = 24;

void append(packet* p, const char* text) { p->put_tail(text, static_cast<int>(std::strlen(text))); }

void prepend(packet* p, const char* text) {
  p->put_head(text, static_cast<int>(std::strlen(text)));
}

// "yyyymmdd-hhmmss " of the current UTC time.
void utc_stamp(char (&text)[kStampSize]) {
  std::tm now{};
  kernel().utc_time(&now);
  str_nprintf(text, sizeof text, "%D ", &now);
}

void copy_name(char (&to)[module::MAX_NAME + 1], const char* from) {
  std::strncpy(to, from, module::MAX_NAME);
  to[module::MAX_NAME] = '\0';
}

// One piece of a text URL-encoded into out (three bytes per byte at most). The encoder stops at
// a NUL byte, which is written as "%00" here, so that nothing of a text is lost.
int encode_piece(const char* piece, int n, char* out) {
  int written = 0;
  for (int i = 0; i < n;) {
    const int run = static_cast<int>(strnlen(piece + i, static_cast<size_t>(n - i)));
    written += url_encode_text(piece + i, run, out + written, 3 * run);
    i += run;
    if (i < n) {
      std::memcpy(out + written, "%00", 3);
      written += 3;
      ++i;
    }
  }
  return written;
}

uint16_t type_of(const char* word, uint16_t unchanged) {
  if (str_match("http", word)) return LOG_TYPE_HTTP;
  if (str_match("syslog", word)) return LOG_TYPE_SYSLOG;
  if (str_match("tcp", word)) return LOG_TYPE_TCP;
  return unchanged;
}

// The options from argv[4] on; a word that needs a value and is the last one is ignored.
log_settings parse_options(int argc, char** argv) {
  log_settings s;
  for (int i = 4; i < argc; ++i) {
    const char* word = argv[i];
    if (str_match("/trace", word)) {
      s.trace = true;
    } else if (str_match("/in", word)) {
      s.listen = true;
    } else if (i + 1 < argc) {
      const char* value = argv[i + 1];
      if (str_match("/type", word)) {
        s.type = type_of(value, s.type);
      } else if (str_match("/addr", word)) {
        s.address = ip_of(ip_parse(value));
      } else if (str_match("/port", word) || str_match("/class", word)) {
        s.port = port_of(value);
      } else if (str_match("/path", word)) {
        s.path = value;
      } else {
        continue;
      }
      ++i;
    }
  }
  return s;
}

// The port and path a module runs with: the HTTP path may carry the port, and the syslog
// class is at most 7.
struct resolved_settings {
  uint16_t port;
  const char* path;
};
resolved_settings resolve(const log_settings& s) {
  resolved_settings r{s.port, s.path};
  if (s.type == LOG_TYPE_HTTP && r.path != nullptr) r.path = log_split_port(r.path, r.port);
  if (s.type == LOG_TYPE_SYSLOG && r.port > log_module::MAX_SYSLOG_CLASS) {
    r.port = log_module::MAX_SYSLOG_CLASS;
  }
  return r;
}

bool enough_words(int argc) {
  if (argc >= 4) return true;
  LOG_REPORT(
      "log: start line needs instance name, level, sockets module and copy module "
      "(%i words)",
      argc);
  return false;
}

}  // namespace

void log_anchor() {}

const char* log_split_port(const char* path, uint16_t& port) {
  if (path[0] != ':') return path;
  const char* slash = std::strchr(path, '/');
  if (slash == nullptr) return path + std::strlen(path);
  // The number up to the slash, read as a whole word; one too long for the copy is no port.
  char word[16] = "";
  const size_t length = static_cast<size_t>(slash - path - 1);
  if (length < sizeof word) {
    std::memcpy(word, path + 1, length);
    word[length] = '\0';
  }
  port = port_of(word);
  return slash;
}

// ---- construction -----------------------------------------------------------------------

void* log_module::operator new(size_t size) { return LogClass().alloc(static_cast<int>(size)); }

void log_module::operator delete(void* memory) { LogClass().free(memory); }

log_module::log_module(module_class* kind, const char* instance, kernel_level* level,
                       const char* sockets_module, const char* copy_module,
                       const log_settings& settings)
    : module(kind, instance),
      serial(level, "LOG", LogClass().index_of(this), settings.trace, this),
      type_(settings.type),
      port_(resolve(settings).port),
      address_(settings.address),
      listen_(settings.listen),
      retry_(this, 0) {
  copy_name(sockets_name_, sockets_module);
  copy_name(copy_name_, copy_module);
  store_path(resolve(settings).path);
  LOG_START start;
  send_event(this, &start);
}

log_module::~log_module() { http_queue_.flush(); }

bool log_module::reconfigure(const log_settings& settings) {
  const resolved_settings r = resolve(settings);
  if (settings.type != type_ || r.port != port_ || !(settings.address == address_) ||
      settings.listen != listen_) {
    return true;
  }
  trace = settings.trace ? 1 : 0;
  store_path(r.path);
  return false;
}

void log_module::store_path(const char* path) {
  path_length_ = 0;
  if (path == nullptr) return;
  path_length_ = static_cast<uint16_t>(strnlen(path, sizeof path_));
  std::memcpy(path_, path, path_length_);
}

// ---- sockets ----------------------------------------------------------------------------

Sockets* log_module::sockets() {
  serial* found = modman::instance().find_module(sockets_name_);
  auto* sockets_module =
      found != nullptr ? static_cast<Sockets*>(found->get_interface(SOCKETS_INTERFACE)) : nullptr;
  if (sockets_module == nullptr) {
    // Its stop destroyed every socket it had.
    listener_ = nullptr;
    connection_ = nullptr;
    connected_ = false;
  }
  return sockets_module;
}

Socket* log_module::create_socket(int32_t kind, const char* name) {
  Sockets* sockets_module = sockets();
  if (sockets_module == nullptr) {
    LOG_REPORT("log: no sockets module %s", sockets_name_);
    return nullptr;
  }
  const uint32_t options = kind == SOCKET_TCP ? uint32_t{SOCKET_OPTION_KEEPALIVE} : 0u;
  return sockets_module->create_socket(kind, options, this, 0, name, false);
}

bool log_module::make_socket(Socket*& slot, int32_t kind, const char* name) {
  if (slot != nullptr) return false;
  slot = create_socket(kind, name);
  return slot != nullptr;
}

void log_module::close_socket(Socket*& socket) {
  Sockets* sockets_module = sockets();
  if (sockets_module != nullptr && socket != nullptr) {
    SERIAL_CLOSE close(socket, 0);
    send_event(sockets_module, &close);
  }
  socket = nullptr;
}

void log_module::send_to(Socket* socket, event& e) { send_event(socket, &e); }

// ---- events -----------------------------------------------------------------------------

void log_module::serial_event(serial* from, event* e) {
  switch (e->code) {
    case LOG_START_CODE:
      open();
      break;
    case LOG_PACKET_CODE:
      on_text(e);
      break;
    case SOCKET_LISTEN_RESULT_CODE:
      on_listen_result(from, *static_cast<SOCKET_LISTEN_RESULT*>(e));
      break;
    case SOCKET_CONNECT_COMPLETE_CODE:
    case SOCKET_ACCEPT_COMPLETE_CODE:
      on_connected(from);
      break;
    case SOCKET_RECV_RESULT_CODE:
      on_received(from, (static_cast<SOCKET_RECV_RESULT*>(e)->flags & SOCKET_RECV_END) != 0);
      break;
    case SOCKET_SEND_RESULT_CODE:
      on_send_result(from);
      break;
    case SOCKET_SHUTDOWN_CODE:
    case kSocketEndedCode:
      on_shutdown(from);
      break;
    case MODULE_UPDATE_CODE: {
      const bool failed = configure(std::exchange(static_cast<MODULE_UPDATE*>(e)->data, nullptr));
      MODULE_UPDATE_RESULT result(value_fields{failed ? 1u : 0u});
      send_event(from, &result);
      break;
    }
    case MODULE_STOP_CODE:
      on_stop();
      break;
    default:
      break;
  }
  e->discard();
}

void log_module::serial_timeout(uintptr_t) {
  if (stopped_) return;
  if (type_ != LOG_TYPE_HTTP) {
    open();
    return;
  }
  if (connection_ != nullptr) {
    // A receiver that neither answers nor closes would hold every later query back.
    LOG_REPORT("log: HTTP exchange with %u.%u.%u.%u not ended within %u ticks: closed",
               address_.octet[0], address_.octet[1], address_.octet[2], address_.octet[3],
               RETRY_TICKS);
    close_socket(connection_);
    connected_ = false;
  }
  http_connect();
}

void log_module::open() {
  retry_.stop();
  if (stopped_) return;
  if (type_ == LOG_TYPE_TCP && listen_) {
    if (!make_socket(listener_, SOCKET_TCP, "LOG_LISTEN")) return;
    SOCKET_BIND bind(ip_addr(), port_);
    send_to(listener_, bind);
    SOCKET_LISTEN listen;
    if (listener_ != nullptr) send_to(listener_, listen);
  } else if (type_ == LOG_TYPE_TCP) {
    if (!make_socket(connection_, SOCKET_TCP, "LOG_TCP")) return;
    SOCKET_CONNECT connect(address_, port_);
    send_to(connection_, connect);
  } else if (type_ == LOG_TYPE_SYSLOG) {
    if (!make_socket(connection_, SOCKET_UDP, "SYSLOG")) return;
    priority_ = static_cast<uint8_t>(134 + 8 * port_);  // local0 to local7, informational
    SOCKET_BIND bind(ip_addr(), 0);
    send_to(connection_, bind);
    SOCKET_CONNECT connect(address_, SYSLOG_PORT);
    if (connection_ != nullptr) send_to(connection_, connect);
  }
}

void log_module::on_text(event* e) {
  auto* text_event = static_cast<LOG_PACKET*>(e);
  const bool preformatted = text_event->flag != 0;
  packet* text = text_event->take_data();
  if (text == nullptr) return;
  if (stopped_) {
    delete text;
    return;
  }
  char stamp[kStampSize];
  utc_stamp(stamp);
  copy_text(*text, stamp);
  if (type_ == LOG_TYPE_HTTP) {
    http_queue(text, preformatted);
    return;
  }
  if (!connected_ || connection_ == nullptr) {
    delete text;  // no connection up: the text is lost
    return;
  }
  if (type_ == LOG_TYPE_SYSLOG) {
    char prefix[8];
    str_nprintf(prefix, sizeof prefix, "<%u>", static_cast<uint32_t>(priority_));
    prepend(text, prefix);
  } else {
    prepend(text, stamp);
    append(text, "\r\n");
  }
  send_line(text);
}

// A receiver that takes nothing while its connection stays up would otherwise keep every line
// in memory; beyond the limit the newest lines are dropped (those handed over cannot be).
void log_module::send_line(packet* text) {
  const auto length = static_cast<uint32_t>(text->length);
  if (unsent_bytes_ + length > MAX_QUEUED) {
    delete text;
    return;
  }
  unsent_.push_back(length);
  unsent_bytes_ += length;
  SOCKET_SEND send(text);
  send_to(connection_, send);
}

void log_module::on_send_result(serial* from) {
  if (from != connection_ || unsent_.empty()) return;
  unsent_bytes_ -= unsent_.front();
  unsent_.pop_front();
}

void log_module::copy_text(const packet& text, const char* stamp) {
  serial* copy = modman::instance().find_module(copy_name_);
  if (copy == nullptr || copy == this) return;  // a copy to itself would never end
  auto* line = new packet(text);
  prepend(line, stamp);
  append(line, "\r\n");
  LOG_PACKET copied(line, 0);
  send_event(copy, &copied);
}

void log_module::on_listen_result(serial* from, const SOCKET_LISTEN_RESULT& offer) {
  if (from != listener_) return;
  // With a receiver address, only that receiver may take the log.
  const bool stranger = !address_.is_null() && !(offer.remote_address == address_);
  Socket* taker = nullptr;
  if (stranger) {
    LOG_REPORT("log: connection from %u.%u.%u.%u refused", offer.remote_address.octet[0],
               offer.remote_address.octet[1], offer.remote_address.octet[2],
               offer.remote_address.octet[3]);
  } else if (connection_ == nullptr && !stopped_) {
    taker = connection_ = create_socket(SOCKET_TCP, "LOG_TCP");
  }
  SOCKET_ACCEPT answer(taker);  // none refuses
  send_to(listener_, answer);
}

void log_module::on_connected(serial* from) {
  if (from != connection_) return;
  connected_ = true;
  if (type_ == LOG_TYPE_HTTP) {
    http_send();
    return;
  }
  // What the receiver sends is read and thrown away; its end ends the connection.
  SOCKET_RECV receive(kReceiveSize, 0);
  send_to(connection_, receive);
  if (connection_ == nullptr) return;
  auto* line = new packet();
  if (type_ == LOG_TYPE_SYSLOG) {
    char prefix[8];
    str_nprintf(prefix, sizeof prefix, "<%u>", static_cast<uint32_t>(priority_));
    append(line, prefix);
    append(line, "Log Started");
  } else {
    append(line, "Log Started");
    char part[FORMAT_BUFFER_SIZE];
    str_nprintf(part, sizeof part, " <Serialno: %s>", kernel().mac_text());
    append(line, part);
    str_nprintf(part, sizeof part, " <Version: %s>\r\n", kernel().version());
    append(line, part);
  }
  send_line(line);
}

void log_module::on_received(serial* from, bool end) {
  if (from != connection_) return;
  if (type_ == LOG_TYPE_HTTP) {
    http_receive(end);
    return;
  }
  if (end) {
    SOCKET_SHUTDOWN shutdown(0);
    send_to(connection_, shutdown);
    connected_ = false;
    return;
  }
  SOCKET_RECV again(kReceiveSize, 0);
  send_to(connection_, again);
}

void log_module::on_shutdown(serial* from) {
  if (from == listener_ && listener_ != nullptr) {
    // A listener that failed (its port taken) is made again by the retry.
    close_socket(listener_);
  } else if (from == connection_ && connection_ != nullptr) {
    close_socket(connection_);
    connected_ = false;
    unsent_.clear();
    unsent_bytes_ = 0;
  } else {
    return;
  }
  if (stopped_) return;
  if (type_ == LOG_TYPE_HTTP && answered_) {
    http_connect();
  } else {
    retry_.start(RETRY_TICKS);
  }
}

// The sockets module stops after this one (last started first): the sockets are closed while
// it still exists.
void log_module::on_stop() {
  stopped_ = true;
  retry_.stop();
  close_socket(connection_);
  close_socket(listener_);
  connected_ = false;
  http_queue_.flush();
  queued_bytes_ = 0;
  unsent_.clear();
  unsent_bytes_ = 0;
}

// ---- HTTP ---------------------------------------------------------------------------------

void log_module::http_queue(packet* text, bool preformatted) {
  packet* query = preformatted ? text : http_query(text);
  const auto length = static_cast<uint32_t>(query->length);
  if (length > MAX_QUEUED) {
    delete query;
    return;
  }
  // The oldest queries go first, so that the queue keeps the latest texts.
  while (queued_bytes_ + length > MAX_QUEUED) {
    packet* oldest = http_queue_.get();
    queued_bytes_ -= static_cast<uint32_t>(oldest->length);
    delete oldest;
  }
  http_queue_.put(query);
  queued_bytes_ += length;
  // While a retry waits, the receiver was unreachable: the query waits for the retry too.
  if (connection_ == nullptr && retry_.running == 0) http_connect();
}

// "?event=syslog&time=<seconds>&date=<stamp>&msg=" and the text URL-encoded in pieces.
packet* log_module::http_query(packet* text) {
  auto* query = new packet();
  char piece[kQueryPiece];
  char encoded[3 * kQueryPiece];
  for (int n; (n = text->get_head(piece, kQueryPiece)) > 0;) {
    query->put_tail(encoded, encode_piece(piece, n, encoded));
  }
  delete text;
  std::tm now{};
  kernel().utc_time(&now);
  char head[96];
  query->put_head(head, str_nprintf(head, sizeof head, "?event=syslog&time=%u&date=%D&msg=",
                                    static_cast<uint32_t>(kernel().time_of_day()), &now));
  return query;
}

// The retry timer also bounds the exchange: one that is still open when it expires is closed.
void log_module::http_connect() {
  retry_.stop();
  if (stopped_ || connection_ != nullptr || http_queue_.head == nullptr) return;
  connection_ = create_socket(SOCKET_TCP, "LOG_HTTP");
  retry_.start(RETRY_TICKS);
  if (connection_ == nullptr) return;
  answered_ = false;
  SOCKET_CONNECT connect(address_, port_ != 0 ? port_ : 80);
  send_to(connection_, connect);
}

void log_module::http_send() {
  packet* query = http_queue_.get();
  if (query == nullptr) {
    SOCKET_SHUTDOWN shutdown(0);
    send_to(connection_, shutdown);
    return;
  }
  queued_bytes_ -= static_cast<uint32_t>(query->length);
  SOCKET_RECV receive(kReceiveSize, 0);
  send_to(connection_, receive);
  if (connection_ == nullptr) {
    delete query;
    return;
  }
  // A path is written with its own leading "/"; without one the request asks for "/".
  char head[4 + log_settings::MAX_PATH];
  std::memcpy(head, "GET ", 4);
  int length = 4;
  if (path_length_ == 0) {
    head[length++] = '/';
  } else {
    std::memcpy(head + length, path_, path_length_);
    length += path_length_;
  }
  query->put_head(head, length);
  append(query, kRequestEnd);
  SOCKET_SEND send(query);
  send_to(connection_, send);
}

void log_module::http_receive(bool end) {
  if (!end) {
    SOCKET_RECV again(kReceiveSize, 0);
    send_to(connection_, again);
    return;
  }
  SOCKET_SHUTDOWN shutdown(0);
  send_to(connection_, shutdown);
  connected_ = false;
  answered_ = true;  // its shut-down connects again at once for the next query
}

// ---- the class ----------------------------------------------------------------------------

auto log_class::create(int argc, char** argv) -> module* {
  if (!enough_words(argc)) return nullptr;
  kernel_level* level = kernel().configured_level(argv[1]);
  if (level == nullptr) return nullptr;
  return new log_module(this, argv[0], level, argv[2], argv[3], parse_options(argc, argv));
}

bool log_class::update(int argc, char** argv, module* target) {
  if (target == nullptr || !enough_words(argc)) return false;
  return !static_cast<log_module*>(target)->reconfigure(parse_options(argc, argv));
}
