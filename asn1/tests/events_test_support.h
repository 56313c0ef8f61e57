// What the event tests share: the pools an event's owned members come from, counted, and
// sources for those members.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "asn1_test_support.h"
#include "bufman.h"
#include "memman.h"

namespace events_test {

using asn1_test::bytes;
using asn1_test::bytes_of;
using asn1_test::packet_of;

// Buffers, packets and packet segments in use.
struct pool_use {
  int buffers = 0;
  int packets = 0;
  int segments = 0;
  bool operator==(const pool_use&) const = default;
};

inline int blocks_in_use(const char* name) {
  const memman_class* c = memory_manager.find_class(name);
  return c != nullptr ? c->blocks_total() - c->blocks_free() : 0;
}

inline pool_use pools_in_use() {
  pool_use use;
  for (const bufman::pool_record& pool : buffer_manager.pools) {
    use.buffers += pool.count - pool.free_count;
  }
  use.packets = blocks_in_use("packet");
  use.segments = blocks_in_use("buffer");
  return use;
}

inline std::ostream& operator<<(std::ostream& out, const pool_use& use) {
  return out << "{buffers " << use.buffers << ", packets " << use.packets << ", segments "
             << use.segments << "}";
}

// Every case leaves the pools as it found them.
class PoolsAtBaseline : public testing::Test {
 protected:
  void SetUp() override { baseline_ = pools_in_use(); }
  void TearDown() override { EXPECT_EQ(pools_in_use(), baseline_) << "pools not at baseline"; }

 private:
  pool_use baseline_;
};

// A party number with type octet 0x80 and the digits.
inline bytes number(const std::string& digits) {
  bytes n = {static_cast<uint8_t>(digits.size() + 1), 0x80};
  n.insert(n.end(), digits.begin(), digits.end());
  return n;
}

inline packet* some_packet() { return packet_of({1, 2, 3}); }

// The trace text of an event, printed into a buffer of the given size.
inline std::string printed(event& e, int size = 256) {
  std::string text(static_cast<size_t>(size), '\x7f');
  const int length = e.print_name(text.data(), size);
  EXPECT_EQ(text[static_cast<size_t>(length)], '\0') << "terminated";
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace events_test
