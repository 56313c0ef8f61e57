#include "plkernel.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "idebug.h"
#include "platform/clock.h"

uint32_t pl_last_error() { return static_cast<uint32_t>(errno); }

void pl_set_last_error(uint32_t code) { errno = static_cast<int>(code); }

namespace {

// The system's own text for `code`, or nullptr when it has none (glibc answers an unknown
// number with "Unknown error <n>", which is not a message of the system's table).
const char* SystemMessage(uint32_t code, char* scratch, size_t size) {
  const char* text = strerror_r(static_cast<int>(code), scratch, size);
  if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0) return nullptr;
  return text;
}

// Drops a trailing line feed, then (each looked at once, in this order) a carriage return, a
// blank and a full stop: a sentence ending ".\r\n" loses all three.
void TrimMessageEnd(char* text) {
  size_t length = std::strlen(text);
  for (char end : {'\n', '\r', ' ', '.'}) {
    if (length > 0 && text[length - 1] == end) text[--length] = '\0';
  }
}

}  // namespace

void pl_error_text(uint32_t code, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) {
    pl_set_last_error(code);
    return;
  }
  char scratch[256];
  if (const char* message = SystemMessage(code, scratch, sizeof scratch)) {
    std::snprintf(buffer, size, "%s", message);
    TrimMessageEnd(buffer);
  } else {
    std::snprintf(buffer, size, "error %lu, class '%s' (see <%s>)", static_cast<unsigned long>(code),
                  "unknown", "unknown");
  }
  pl_set_last_error(code);
}

char pl_path_separator() { return '/'; }

const char* pl_basename(const char* path) {
  if (path == nullptr) return "";
  const char* last = std::strrchr(path, pl_path_separator());
  return last != nullptr ? last + 1 : path;
}

// ---- clocks, random numbers, sleeps -------------------------------------------------------

namespace {

std::atomic<pl_tick_source> g_tick_source{nullptr};

}  // namespace

pl_tick_source pl_set_tick_source(pl_tick_source source) { return g_tick_source.exchange(source); }

uint32_t pl_tick_count() {
  if (pl_tick_source source = g_tick_source.load(std::memory_order_acquire)) return source();
  return platform::GetTickCount();
}

uint32_t pl_clock() { return pl_tick_count() * 8u; }

int pl_random() {
  static std::once_flag seeded;
  std::call_once(seeded, [] {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    std::rand();
  });
  return std::rand() & 0x7FFF;
}

int32_t pl_time() { return static_cast<int32_t>(std::time(nullptr)); }

void pl_utc_time(struct tm* record) {
  const time_t now = std::time(nullptr);
  gmtime_r(&now, record);
}

void pl_sleep(int sec) {
  SDK_ASSERT(sec >= 0, "pl_sleep");
  platform::Sleep(static_cast<uint32_t>(sec) * 1000u);
}

void pl_sleep_ms(int ms) {
  SDK_ASSERT(ms >= 0, "pl_sleep_ms");
  platform::Sleep(static_cast<uint32_t>(ms));
}

uint32_t pl_wait(uint32_t n) {
  // An absolute end on the monotonic clock, so that a signal that breaks the sleep does not
  // lengthen the wait.
  timespec end{};
  if (clock_gettime(CLOCK_MONOTONIC, &end) != 0) return 0xFFFFFFFFu;
  const uint64_t nanoseconds = static_cast<uint64_t>(n) * 125000u;
  end.tv_sec += static_cast<time_t>(nanoseconds / 1000000000u);
  end.tv_nsec += static_cast<long>(nanoseconds % 1000000000u);
  if (end.tv_nsec >= 1000000000L) {
    end.tv_nsec -= 1000000000L;
    ++end.tv_sec;
  }
  int result;
  while ((result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr)) == EINTR) {
  }
  if (result != 0) {
    pl_set_last_error(static_cast<uint32_t>(result));
    return 0xFFFFFFFFu;
  }
  return 0;
}

// ---- files and system --------------------------------------------------------------------

int pl_rename(const char* old_path, const char* new_path) { return std::rename(old_path, new_path); }

int pl_remove(const char* path) { return std::remove(path); }

bool pl_resolve(const char* host, uint8_t address[4]) {
  if (host == nullptr) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  std::memcpy(address, &ipv4->sin_addr.s_addr, 4);
  freeaddrinfo(found);
  return true;
}
