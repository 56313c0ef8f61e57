#include "tapihost/event_log.h"

namespace tapihost {

uint64_t EventLog::Add(Record record) {
  uint64_t seq;
  {
    std::lock_guard lock(mutex_);
    seq = records_.size() + 1;
    record.seq = seq;
    records_.push_back(std::move(record));
  }
  added_.notify_all();
  return seq;
}

std::vector<Record> EventLog::All() const {
  std::lock_guard lock(mutex_);
  return {records_.begin(), records_.end()};
}

uint64_t EventLog::LastSeq() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

std::optional<Record> EventLog::WaitFor(const RecordFilter& filter, std::chrono::milliseconds timeout,
                                        uint64_t after) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  size_t next = after;  // records_[i] has the number i + 1
  for (;;) {
    for (; next < records_.size(); ++next)
      if (filter(records_[next])) return records_[next];
    if (added_.wait_until(lock, deadline) == std::cv_status::timeout && next == records_.size()) return std::nullopt;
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
