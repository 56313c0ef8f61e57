// The stack's receive path for framed messages: 3000-byte messages (a 4-byte length header and
// the body) arriving as reads of 1460 bytes, as TCP delivers them. Each read becomes a packet
// (packet(int), filled in place as the socket's read fills it), is joined to what is left of
// the stream, and every whole message is taken off the front: copy_head shares the message's
// buffers, rem_head drops it from the stream and then the header from the message.
// The bare program beside it does the same with std::deque<uint8_t>: reads appended, each body
// copied out into a vector, the message erased from the front.
//
// `ReceiveBesideDeque` times both in turns, a batch of each per round, by the thread's CPU
// clock, so that both figures of the ratio see the same load: counters packet_MBps, deque_MBps
// and ratio (packet bytes per second over deque bytes per second; the aim is at least 1.0).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "packet.h"
#include "stack_bench.h"

namespace {

constexpr int kMessageBytes = 3000;
constexpr int kHeaderBytes = 4;
constexpr int kReadBytes = 1460;
constexpr int kMessages = 100;

// kMessages messages back to back: a big-endian body length, then the body.
std::vector<uint8_t> MakeStream() {
  std::vector<uint8_t> stream;
  const uint32_t body = kMessageBytes - kHeaderBytes;
  for (int m = 0; m < kMessages; ++m) {
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<uint8_t>(body >> shift));
    for (uint32_t i = 0; i < body; ++i) stream.push_back(static_cast<uint8_t>(m + i));
  }
  return stream;
}

uint32_t BodyLength(const uint8_t* header) {
  return (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) | (uint32_t{header[2]} << 8) |
         header[3];
}

// The whole stream through the stack's packets; returns the body bytes delivered.
int64_t ReceiveWithPackets(const std::vector<uint8_t>& stream) {
  int64_t delivered = 0;
  auto* rx = new packet();
  for (size_t at = 0; at < stream.size(); at += kReadBytes) {
    const int n = static_cast<int>(std::min<size_t>(kReadBytes, stream.size() - at));
    auto* chunk = new packet(n);
    packet_ptr fill;
    chunk->write(fill, stream.data() + at, n);
    rx->join(chunk);
    uint8_t header[kHeaderBytes];
    while (rx->look_head(header, kHeaderBytes) == kHeaderBytes) {
      const int whole = kHeaderBytes + static_cast<int>(BodyLength(header));
      if (rx->length < whole) break;
      packet* message = rx->copy_head(whole);
      rx->rem_head(whole);
      message->rem_head(kHeaderBytes);
      delivered += message->length;
      benchmark::DoNotOptimize(message->first);
      delete message;
    }
  }
  delete rx;
  return delivered;
}

// The same with std::deque<uint8_t>.
int64_t ReceiveWithDeque(const std::vector<uint8_t>& stream) {
  int64_t delivered = 0;
  std::deque<uint8_t> rx;
  for (size_t at = 0; at < stream.size(); at += kReadBytes) {
    const size_t n = std::min<size_t>(kReadBytes, stream.size() - at);
    rx.insert(rx.end(), stream.begin() + static_cast<long>(at),
              stream.begin() + static_cast<long>(at + n));
    while (rx.size() >= kHeaderBytes) {
      const uint8_t header[kHeaderBytes] = {rx[0], rx[1], rx[2], rx[3]};
      const size_t whole = kHeaderBytes + BodyLength(header);
      if (rx.size() < whole) break;
      std::vector<uint8_t> body(rx.begin() + kHeaderBytes, rx.begin() + static_cast<long>(whole));
      rx.erase(rx.begin(), rx.begin() + static_cast<long>(whole));
      delivered += static_cast<int64_t>(body.size());
      benchmark::DoNotOptimize(body.data());
    }
  }
  return delivered;
}

template <class Receive>
double TimedBatch(Receive receive, const std::vector<uint8_t>& stream, int runs, int64_t& bytes) {
  const double start = ThreadSeconds();
  for (int i = 0; i < runs; ++i) bytes += receive(stream);
  return ThreadSeconds() - start;
}

void ReceiveBesideDeque(benchmark::State& state) {
  const std::vector<uint8_t> stream = MakeStream();
  constexpr int kRunsPerBatch = 20;
  double packet_seconds = 0;
  double deque_seconds = 0;
  int64_t packet_bytes = 0;
  int64_t deque_bytes = 0;
  for (auto _ : state) {
    packet_seconds += TimedBatch(ReceiveWithPackets, stream, kRunsPerBatch, packet_bytes);
    deque_seconds += TimedBatch(ReceiveWithDeque, stream, kRunsPerBatch, deque_bytes);
  }
  const double packet_rate = packet_seconds > 0 ? packet_bytes / packet_seconds : 0;
  const double deque_rate = deque_seconds > 0 ? deque_bytes / deque_seconds : 0;
  state.counters["packet_MBps"] = packet_rate / 1e6;
  state.counters["deque_MBps"] = deque_rate / 1e6;
  state.counters["ratio"] = deque_rate > 0 ? packet_rate / deque_rate : 0;
}
BENCHMARK(ReceiveBesideDeque)->Unit(benchmark::kMillisecond);

// Each path alone, bytes per second.
template <int64_t (*Receive)(const std::vector<uint8_t>&)>
void ReceiveAlone(benchmark::State& state) {
  const std::vector<uint8_t> stream = MakeStream();
  int64_t bytes = 0;
  for (auto _ : state) bytes += Receive(stream);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(ReceiveAlone<ReceiveWithPackets>)->Name("ReceivePackets");
BENCHMARK(ReceiveAlone<ReceiveWithDeque>)->Name("ReceiveDeque");

}  // namespace
