// Callbacks of line requests that wait for a call record.
//
// Some requests cannot finish when their PBX operation returns: they wait until a call record
// shows the effect (a call leaving OFFERING, a held call appearing on the park line). Such a
// handler registers a member operation of the line in one of the line's pending sets; the set
// runs it with the request after the awaited kind of record. The provider keeps an index of
// which sets hold callbacks of which request, so that completing a request removes them all.
//
// A set holds a reference on the request of each of its entries, so a check never runs a
// callback with a request that was freed meanwhile (a request can be completed by a road that
// does not remove its callbacks, such as a lineDrop cancelling the queue). A set that goes away
// takes its entries out of the index with it.
#pragma once

#include <atomic>
#include <set>
#include <vector>

#include "baseobj.h"
#include "platform/types.h"

class CTSPIRequest;
class CTSPLine;
class CTSPAllPendingRequests;
struct PBXCallInfo;

// A member operation of the line run with (request, value, record or null); true: it acted.
using PendingCallback = bool (CTSPLine::*)(CTSPIRequest* pRequest, DWORD dwValue, const PBXCallInfo* pRecord);

// One registered callback, copied by value.
struct PendingEntry {
  CTSPIRequest* pRequest = nullptr;
  CTSPLine* pLine = nullptr;
  DWORD dwValue = 0;
  PendingCallback callback = nullptr;

  bool operator<(const PendingEntry& other) const { return pRequest < other.pRequest; }
};

// One pending set of a line: at most one entry per request, ordered by the request.
class CTSPPendingRequest : public CTSPIBaseObject {
 public:
  CTSPPendingRequest();
  CTSPPendingRequest(const CTSPPendingRequest&) = delete;
  CTSPPendingRequest& operator=(const CTSPPendingRequest&) = delete;
  // Leaves the index and gives back the references of its entries.
  ~CTSPPendingRequest() override;

  // Inserts the entry unless the set has one for this request. False when it had one.
  bool Add(CTSPIRequest* pRequest, CTSPLine* pLine, DWORD dwValue, PendingCallback callback);
  void Remove(CTSPIRequest* pRequest);
  // Runs every callback, the last entry first, each with values copied before any ran (a
  // callback may complete its request and so remove entries). True when one returned true.
  bool Check(const PBXCallInfo* pRecord);
  bool IsEmpty() const;
  bool Contains(const CTSPIRequest* pRequest) const;

 private:
  friend class CTSPAllPendingRequests;

  std::set<PendingEntry> m_entries;            // object lock; each entry holds a request reference
  CTSPAllPendingRequests* m_pIndex = nullptr;  // the index that registered entries here
};

// Where a line keeps one of its pending sets. The set is made with its first callback: of
// thousands of lines nearly none ever has one, and a set costs as much as a small object. A
// check of a set never made finds it empty, as the set itself would.
class PendingSetSlot {
 public:
  PendingSetSlot() = default;
  PendingSetSlot(const PendingSetSlot&) = delete;
  PendingSetSlot& operator=(const PendingSetSlot&) = delete;
  ~PendingSetSlot();

  // The set, made on first use.
  CTSPPendingRequest& Get();
  // CTSPPendingRequest::Check and IsEmpty, without making the set.
  bool Check(const PBXCallInfo* pRecord) const;
  bool IsEmpty() const;

 private:
  std::atomic<CTSPPendingRequest*> m_pSet{nullptr};  // made under the object lock, one reference
};

// The provider-wide index: in which sets each request has a callback.
class CTSPAllPendingRequests : public CTSPIBaseObject {
 public:
  CTSPAllPendingRequests();
  CTSPAllPendingRequests(const CTSPAllPendingRequests&) = delete;
  CTSPAllPendingRequests& operator=(const CTSPAllPendingRequests&) = delete;
  ~CTSPAllPendingRequests() override;

  // Registers the callback in pSet once per (request, set).
  void Add(CTSPLine* pLine, CTSPPendingRequest* pSet, CTSPIRequest* pRequest, DWORD dwValue,
           PendingCallback callback);
  // Removes every callback of the request from every set.
  void Remove(CTSPIRequest* pRequest);
  // The sets in which the request has a callback, in index order.
  std::vector<CTSPPendingRequest*> SetsOf(const CTSPIRequest* pRequest) const;

 private:
  friend class CTSPPendingRequest;
  // A set that goes away: its entries leave the index.
  void ForgetSet(const CTSPPendingRequest* pSet);

  struct IndexEntry {
    CTSPIRequest* pRequest = nullptr;
    CTSPPendingRequest* pSet = nullptr;
    bool operator<(const IndexEntry& other) const {
      return pRequest != other.pRequest ? pRequest < other.pRequest : pSet < other.pSet;
    }
  };
  std::set<IndexEntry> m_index;  // object lock
};

// The index of the provider object; null when the provider is not the program's.
CTSPAllPendingRequests* GetPendingIndex();
