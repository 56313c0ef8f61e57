// Pending request sets of the lines and their provider-wide index.
#include "pending_requests.h"

#include "line_tsp.h"
#include "objlock.h"
#include "request.h"
#include "tsp_provider.h"

namespace {

// The entries a check runs, each with a reference on its request for as long as the check runs.
class EntrySnapshot {
 public:
  // A callback may complete its request and so drop the set's reference. The extra reference taken
  // here keeps the pointer valid until the check ends.
  explicit EntrySnapshot(const std::set<PendingEntry>& entries) : m_entries(entries.begin(), entries.end()) {
    for (const PendingEntry& entry : m_entries) entry.pRequest->AddRef();
  }
  // A copy would release references it never took.
  EntrySnapshot(const EntrySnapshot&) = delete;
  EntrySnapshot& operator=(const EntrySnapshot&) = delete;
  ~EntrySnapshot() {
    for (const PendingEntry& entry : m_entries) entry.pRequest->DecRef();
  }
  const std::vector<PendingEntry>& Entries() const { return m_entries; }

 private:
  std::vector<PendingEntry> m_entries;
};

}  // namespace

// ---- CTSPPendingRequest ---------------------------------------------------------------------

CTSPPendingRequest::CTSPPendingRequest() : CTSPIBaseObject(OBJCLASS_PENDINGREQUEST) {}

// The index is told first, so that it holds no pointer to a set being destroyed. Then the
// references taken in Add are given back.
CTSPPendingRequest::~CTSPPendingRequest() {
  CObjectLockGuard lock(this);
  if (m_pIndex != nullptr) m_pIndex->ForgetSet(this);
  for (const PendingEntry& entry : m_entries) entry.pRequest->DecRef();
}

// Returns false for a null argument or an entry the set already holds. The reference is taken only
// after a successful insertion, so a refused duplicate leaves the count as it was and Remove stays
// its exact counterpart.
bool CTSPPendingRequest::Add(CTSPIRequest* pRequest, CTSPLine* pLine, DWORD dwValue, PendingCallback callback) {
  if (pRequest == nullptr || pLine == nullptr || callback == nullptr) return false;
  CObjectLockGuard lock(this);
  if (!m_entries.insert(PendingEntry{pRequest, pLine, dwValue, callback}).second) return false;
  pRequest->AddRef();
  return true;
}

void CTSPPendingRequest::Remove(CTSPIRequest* pRequest) {
  CObjectLockGuard lock(this);
  // The key carries the request alone; its line, value and callback play no part in the search.
  const auto it = m_entries.find(PendingEntry{pRequest});
  if (it == m_entries.end()) return;
  // The entry goes before the reference, which may be the last one: the set must not hold a
  // pointer to a deleted request.
  m_entries.erase(it);
  pRequest->DecRef();
}

// Values are copied before any callback runs, and the callbacks run from the last entry to
// the first: a callback that completes its request (and so removes entries) disturbs nothing.
bool CTSPPendingRequest::Check(const PBXCallInfo* pRecord) {
  CObjectLockGuard lock(this);
  if (m_entries.empty()) return false;
  const EntrySnapshot snapshot(m_entries);
  bool fActed = false;
  // Each entry of the snapshot is run, even after one has acted; the result tells whether at least
  // one callback returned true.
  for (auto it = snapshot.Entries().rbegin(); it != snapshot.Entries().rend(); ++it)
    if ((it->pLine->*(it->callback))(it->pRequest, it->dwValue, pRecord)) fActed = true;
  return fActed;
}

bool CTSPPendingRequest::IsEmpty() const {
  CObjectLockGuard lock(this);
  return m_entries.empty();
}

bool CTSPPendingRequest::Contains(const CTSPIRequest* pRequest) const {
  CObjectLockGuard lock(this);
  // The cast only builds a search key; the request is not changed.
  return m_entries.count(PendingEntry{const_cast<CTSPIRequest*>(pRequest)}) != 0;
}

// ---- PendingSetSlot ---------------------------------------------------------------------------

PendingSetSlot::~PendingSetSlot() {
  if (CTSPPendingRequest* pSet = m_pSet.load(std::memory_order_acquire)) pSet->DecRef();
}

// Creates the set at first use. The first load spares later callers the global lock, and its
// acquire pairs with the release store below, so a thread that sees the pointer also sees the
// constructed set. The set then stays until the slot is destroyed, which keeps the returned
// reference valid that long.
CTSPPendingRequest& PendingSetSlot::Get() {
  if (CTSPPendingRequest* pSet = m_pSet.load(std::memory_order_acquire)) return *pSet;
  CObjectLockGuard lock(GlobalLockObject());
  // Looked at again under the lock: another thread may have created the set since the first load,
  // and a second one would replace it along with its entries.
  CTSPPendingRequest* pSet = m_pSet.load(std::memory_order_acquire);
  if (pSet == nullptr) {
    pSet = new CTSPPendingRequest();
    m_pSet.store(pSet, std::memory_order_release);
  }
  return *pSet;
}

// Asking does not create a set: a slot that was never used simply has nothing that could act.
bool PendingSetSlot::Check(const PBXCallInfo* pRecord) const {
  CTSPPendingRequest* pSet = m_pSet.load(std::memory_order_acquire);
  return pSet != nullptr && pSet->Check(pRecord);
}

bool PendingSetSlot::IsEmpty() const {
  const CTSPPendingRequest* pSet = m_pSet.load(std::memory_order_acquire);
  return pSet == nullptr || pSet->IsEmpty();
}

// ---- CTSPAllPendingRequests -----------------------------------------------------------------

CTSPAllPendingRequests::CTSPAllPendingRequests() : CTSPIBaseObject(OBJCLASS_ALLPENDINGREQUESTS) {}

// A set may outlive the index. Its back pointer is cleared so that its destructor does not call
// ForgetSet on a destroyed object; a set that points to another index is left alone.
CTSPAllPendingRequests::~CTSPAllPendingRequests() {
  CObjectLockGuard lock(this);
  for (const IndexEntry& entry : m_index)
    if (entry.pSet->m_pIndex == this) entry.pSet->m_pIndex = nullptr;
}

// One request may wait in several sets, but is indexed once for each. Adding the same pair again
// changes nothing: the first value and callback stay in force.
void CTSPAllPendingRequests::Add(CTSPLine* pLine, CTSPPendingRequest* pSet, CTSPIRequest* pRequest, DWORD dwValue,
                                 PendingCallback callback) {
  if (pSet == nullptr || pRequest == nullptr) return;
  CObjectLockGuard lock(this);
  const IndexEntry key{pRequest, pSet};
  if (m_index.count(key) != 0) return;
  pSet->Add(pRequest, pLine, dwValue, callback);
  // Through this pointer the set's destructor finds the index and has its entries removed.
  pSet->m_pIndex = this;
  m_index.insert(key);
}

// Entries are ordered by request, then set: those of one request lie side by side.
void CTSPAllPendingRequests::Remove(CTSPIRequest* pRequest) {
  CObjectLockGuard lock(this);
  // A null set sorts before the real ones, so the search lands on the request's first entry. With
  // (A,s1), (B,s1), (B,s2), (C,s1), removing B starts at (B,s1) and stops at (C,s1).
  auto it = m_index.lower_bound(IndexEntry{pRequest, nullptr});
  while (it != m_index.end() && it->pRequest == pRequest) {
    it->pSet->Remove(pRequest);
    it = m_index.erase(it);
  }
}

// The sets are returned without a reference of their own, so a caller must not keep them beyond
// the life of their lines.
std::vector<CTSPPendingRequest*> CTSPAllPendingRequests::SetsOf(const CTSPIRequest* pRequest) const {
  CObjectLockGuard lock(this);
  std::vector<CTSPPendingRequest*> sets;
  auto* pKey = const_cast<CTSPIRequest*>(pRequest);
  for (auto it = m_index.lower_bound(IndexEntry{pKey, nullptr}); it != m_index.end() && it->pRequest == pKey; ++it)
    sets.push_back(it->pSet);
  return sets;
}

// The index is sorted by request first, so the entries of one set are scattered and the whole
// index is searched. No request is released here; the set does that itself.
void CTSPAllPendingRequests::ForgetSet(const CTSPPendingRequest* pSet) {
  CObjectLockGuard lock(this);
  std::erase_if(m_index, [pSet](const IndexEntry& entry) { return entry.pSet == pSet; });
}

// Null while there is no application object or when it is not a CTSPServiceProvider, so callers
// have to test the result.
CTSPAllPendingRequests* GetPendingIndex() {
  auto* pProvider = dynamic_cast<CTSPServiceProvider*>(CServiceProvider::g_pAppObject);
  return pProvider != nullptr ? &pProvider->PendingRequests() : nullptr;
}
