/*
 * Keeps a growing, numbered list of records that one thread can add to while another waits for a
 * match. Records live in chunks of fixed size, so growth never moves those already stored, and one
 * mutex guards them all. Numbers start at 1 and have no gaps, so the size is also the last number.
 */
#include "tapihost/event_log.h"

namespace tapihost {

uint64_t EventLog::Add(Record record) {
  uint64_t seq;
  {
    std::lock_guard lock(mutex_);
    if (size_ == chunks_.size() * kChunkRecords) AddChunk();
    seq = size_ + 1;
    record.seq = seq;
    chunks_[size_ / kChunkRecords][size_ % kChunkRecords] = record;
    ++size_;
  }
  // Notified after the lock is released, so a woken waiter does not run straight into a held
  // mutex.
  added_.notify_all();
  return seq;
}

// The caller must hold mutex_, as Add and Reserve do.
void EventLog::AddChunk() { chunks_.push_back(std::make_unique<Record[]>(kChunkRecords)); }

void EventLog::Reserve(size_t records) {
  std::lock_guard lock(mutex_);
  while (chunks_.size() * kChunkRecords < records) AddChunk();
}

std::vector<Record> EventLog::All() const {
  std::lock_guard lock(mutex_);
  std::vector<Record> all;
  all.reserve(size_);
  for (size_t i = 0; i < size_; ++i) all.push_back(At(i));
  return all;
}

uint64_t EventLog::LastSeq() const {
  std::lock_guard lock(mutex_);
  return size_;
}

// Looks first at the records after number `after`, then at new ones. Taking LastSeq before an
// action and passing it here skips older matches. The filter runs under the lock and must not call
// back into the log.
std::optional<Record> EventLog::WaitFor(const RecordFilter& filter, std::chrono::milliseconds timeout,
                                        uint64_t after) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  size_t next = after;  // At(i) has the number i + 1
  for (;;) {
    for (; next < size_; ++next)
      if (filter(At(next))) return At(next);
    // Gives up only when nothing is left unread: a record that arrived just as time ran out still
    // gets its turn in the loop.
    if (added_.wait_until(lock, deadline) == std::cv_status::timeout && next == size_) return std::nullopt;
  }
}

RecordFilter IsCompletion(DRV_REQUESTID requestId) {
  return [requestId](const Record& r) { return r.kind == RecordKind::Completion && r.requestId == requestId; };
}

RecordFilter IsMessage(DWORD message) {
  return [message](const Record& r) { return r.kind != RecordKind::Completion && r.kind != RecordKind::LineCreated &&
                                             r.message == message; };
}

RecordFilter IsCallState(HTAPICALL htCall, DWORD state) {
  return [htCall, state](const Record& r) {
    return r.kind == RecordKind::LineEvent && r.message == LINE_CALLSTATE && r.htCall == htCall && r.param1 == state;
  };
}

RecordFilter IsLineCreated(DWORD_PTR tempId) {
  return [tempId](const Record& r) { return r.kind == RecordKind::LineCreated && r.param2 == tempId; };
}

}  // namespace tapihost
