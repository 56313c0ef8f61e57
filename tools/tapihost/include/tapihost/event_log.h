// Everything the provider told the host, in order: line and phone events, request completions,
// and the host's answers to LINE_CREATE. Tests read it and wait on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/tspi.h"

namespace tapihost {

constexpr DWORD kNoDevice = 0xFFFFFFFF;

enum class RecordKind {
  LineEvent,    // through the line event procedure given at lineOpen
  CreateEvent,  // through the line create procedure given at providerEnumDevices
  PhoneEvent,   // through the phone create procedure
  Completion,   // through the completion procedure given at providerInit
  LineCreated,  // the host answered a LINE_CREATE with providerCreateLineDevice
};

struct Record {
  uint64_t seq = 0;
  RecordKind kind = RecordKind::LineEvent;
  // Events: the callback's arguments as the provider passed them.
  HTAPILINE htLine = nullptr;
  HTAPICALL htCall = nullptr;
  DWORD message = 0;
  DWORD_PTR param1 = 0, param2 = 0, param3 = 0;
  // What the host knows about them: the line's device id, the call's provider handle, and for
  // LINE_NEWCALL the handle the host gave the new call. LineCreated: deviceId is the new id.
  DWORD deviceId = kNoDevice;
  HDRVCALL hdCall = nullptr;
  HTAPICALL newCall = nullptr;
  // Completions (requestId, result); LineCreated (result of providerCreateLineDevice).
  DRV_REQUESTID requestId = 0;
  LONG result = 0;
};

using RecordFilter = std::function<bool(const Record&)>;

class EventLog {
 public:
  // Numbers the record (from 1) and wakes the waiters; returns the number.
  uint64_t Add(Record record);

  std::vector<Record> All() const;
  uint64_t LastSeq() const;

  // The first record with a number above `after` that the filter accepts, waiting for it at
  // most `timeout`; nullopt when none came.
  std::optional<Record> WaitFor(const RecordFilter& filter, std::chrono::milliseconds timeout,
                                uint64_t after = 0) const;

  // Makes room for `records` records in all, touched now.
  void Reserve(size_t records);

 private:
  // The log grows for the host's life, on whichever provider thread adds the next record: in
  // chunks, so that no growth copies the records already there, and a chunk at a time, so that
  // room made ahead (Reserve) is used before any new memory.
  static constexpr size_t kChunkRecords = 4096;
  const Record& At(size_t index) const { return chunks_[index / kChunkRecords][index % kChunkRecords]; }
  void AddChunk();

  mutable std::mutex mutex_;
  mutable std::condition_variable added_;
  std::vector<std::unique_ptr<Record[]>> chunks_;
  size_t size_ = 0;
};

// One line for a person: "LINE_CALLSTATE line 2 call 0x7c10001 DIALTONE", "completion req 7 -> 0",
// "LINE_CREATE temp 0x3 -> device 4".
std::string DescribeRecord(const Record& record);

// Filters for the common waits.
RecordFilter IsCompletion(DRV_REQUESTID requestId);
RecordFilter IsMessage(DWORD message);
RecordFilter IsCallState(HTAPICALL htCall, DWORD state);
RecordFilter IsLineCreated(DWORD_PTR tempId);

}  // namespace tapihost
