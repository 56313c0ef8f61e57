// CTSPCall and CTSPConfCall: the PBX handles and their handle-table entry, the forced state,
// the mirror and the request slots. What the line does with them is in line_callinfo*.cpp.
#include "call_tsp.h"

#include <algorithm>
#include <utility>

#include "block_recycler.h"
#include "device_tsp.h"
#include "factory.h"
#include "handletable.h"
#include "line_tsp.h"
#include "objlock.h"
#include "tracelog.h"

namespace {

TDynamicCreate::TFactory<CTSPCall> s_factCall;
TDynamicCreate::TFactory<CTSPConfCall> s_factConfCall;

// The invariant each slot keeps: a waiting request is never overwritten by another one.
constexpr const char* kSlotInvariant[CTSPCall::kWaitSlots] = {
    "(heldCall == 0) || (hp == 0)",       "(unheldCall == 0) || (hp == 0)",
    "(swappedCalls == 0) || (hp == 0)",   "(transferedCalls == 0) || (hp == 0)",
    "(btransferedCall == 0) || (hp == 0)",
};

// Enough for the calls a busy PBX has alive at once; above that the heap takes blocks back.
// Under the address sanitizer nothing is kept, so that a freed call stays poisoned.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kKeptCallBlocks = 0;
#else
constexpr size_t kKeptCallBlocks = 4096;
#endif

// Never destroyed: calls may still be freed while the library's statics go.
BlockRecycler& CallBlocks() {
  static BlockRecycler* const s_pBlocks = new BlockRecycler(sizeof(CTSPCall), kKeptCallBlocks);
  return *s_pBlocks;
}

// When the library is unloaded (a provider removed while TAPI's service process runs on), the
// kept blocks go back to the heap, which outlives the library; a call freed after that is freed
// at once.
struct CallBlocksCloser {
  ~CallBlocksCloser() { CallBlocks().Close(); }
} g_callBlocksCloser;

}  // namespace

void* CTSPCall::operator new(size_t) { return CallBlocks().Take(); }

void* CTSPCall::operator new(size_t cb, const std::nothrow_t&) noexcept {
  try {
    return operator new(cb);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void CTSPCall::operator delete(void* p) noexcept { CallBlocks().Give(p); }

// For a constructor that throws after the nothrow form.
void CTSPCall::operator delete(void* p, const std::nothrow_t&) noexcept { CallBlocks().Give(p); }

CTSPCall::CTSPCall() = default;

CTSPCall::~CTSPCall() {
  UnregisterHandle();
  m_dwRegisteredHandle = m_dwOperatingHandle = 0;
}

void CTSPCall::Init(CTSPIAddressInfo* pAddr, DWORD dwBearerMode, DWORD dwRate, DWORD dwCallParamFlags, DWORD dwOrigin,
                    DWORD dwReason, DWORD dwTrunk, DWORD dwCompletionID) {
  CTSPICallAppearance::Init(pAddr, dwBearerMode, dwRate, dwCallParamFlags, dwOrigin, dwReason, dwTrunk, dwCompletionID);
  CObjectLockGuard lock(this);
  m_waits.fill(nullptr);
  m_dwForcedState = 0;
  m_fHidden = false;
  m_dwRegisteredHandle = m_dwOperatingHandle = 0;
}

void CTSPCall::OnShadowCallStateChange(CTSPICallAppearance*, DWORD, DWORD) {}

// ---- PBX handles -------------------------------------------------------------------------

CTSPDevice* CTSPCall::GetTSPDevice() const {
  const CTSPILineConnection* pLine = GetLineOwner();
  return pLine != nullptr ? dynamic_cast<CTSPDevice*>(pLine->GetDeviceInfo()) : nullptr;
}

void CTSPCall::UnregisterHandle() {
  CTSPDevice* pDevice = std::exchange(m_pHandleDevice, nullptr);
  if (m_dwRegisteredHandle == 0 || pDevice == nullptr || !IsLiveBaseObject(pDevice, OBJCLASS_DEVICE)) return;
  // A lost PBX empties the table, and a new session may give the handle to another call by the
  // time this one is freed: only this call's own entry goes.
  CObjectLockGuard lock(pDevice);
  const ThingEntry entry = pDevice->FindThing(m_dwRegisteredHandle, kThingAny);
  if (entry.pObject == this && entry.dwType == kThingCall) pDevice->RemoveCallHandle(m_dwRegisteredHandle);
}

void CTSPCall::SetPBXCallHandle(DWORD dwHandle) {
  CObjectLockGuard lock(this);
  UnregisterHandle();
  m_dwRegisteredHandle = m_dwOperatingHandle = dwHandle;
  if (dwHandle == 0) return;
  CTSPDevice* pDevice = GetTSPDevice();
  if (pDevice == nullptr) {
    DebugTrace(TRC_ERRORS, u"ZOR::Call: no device for call handle 0x%x: %s", dwHandle, Dump());
    return;
  }
  pDevice->AddThing(dwHandle, this, kThingCall);
  m_pHandleDevice = pDevice;
}

// ---- states from the PBX -----------------------------------------------------------------

void CTSPCall::SetForcedState(DWORD dwState) {
  DWORD dwShown;
  {
    CObjectLockGuard lock(this);
    m_dwForcedState = dwState;
    dwShown = dwState != 0 ? dwState : m_dwLastPBXState;
  }
  // A call the PBX has reported nothing for yet keeps the state it has.
  if (dwShown != 0) SetCallState(dwShown, 0, 0, true);
}

// ---- mirror ------------------------------------------------------------------------------

void CTSPCall::SetMirror(CTSPCall* pCall) {
  if (pCall == nullptr) {
    ClearMirror();
    return;
  }
  CObjectLockGuard lock(this);
  m_mirror = {pCall->GetLineOwner(), pCall->GetCallID(), pCall};
}

CTSPCall* CTSPCall::GetMirror() const {
  CObjectLockGuard lock(this);
  if (m_mirror.pCall != nullptr) {
    // A call the address took off gets no more records (and is freed a few seconds later).
    const bool fLives = IsLiveBaseObject(m_mirror.pCall, OBJCLASS_CALL) && !m_mirror.pCall->HasBeenDeleted();
    return fLives ? m_mirror.pCall : nullptr;
  }
  if (m_mirror.pLine == nullptr || m_mirror.dwCallID == 0 || !IsLiveBaseObject(m_mirror.pLine, OBJCLASS_CONNECTION))
    return nullptr;
  return dynamic_cast<CTSPCall*>(m_mirror.pLine->FindCallByCallID(m_mirror.dwCallID));
}

void CTSPCall::ClearMirror() {
  CObjectLockGuard lock(this);
  m_mirror = {};
}

// ---- waiting requests --------------------------------------------------------------------

void CTSPCall::SetWait(Wait slot, CTSPIRequest* pRequest) {
  const auto i = static_cast<unsigned>(slot);
  CObjectLockGuard lock(this);
  if (m_waits[i] != nullptr && pRequest != nullptr) DebugAssertFailed(__FILE__, __LINE__, kSlotInvariant[i]);
  m_waits[i] = pRequest;
}

CTSPIRequest* CTSPCall::TakeWait(Wait slot) {
  CObjectLockGuard lock(this);
  return std::exchange(m_waits[static_cast<unsigned>(slot)], nullptr);
}

bool CTSPCall::HasActiveWait() const {
  CObjectLockGuard lock(this);
  return std::any_of(m_waits.begin(), m_waits.end(), [](const CTSPIRequest* p) { return p != nullptr; });
}

CTSPLine* CTSPCall::GetTSPLine() const { return dynamic_cast<CTSPLine*>(GetLineOwner()); }

// ---- CTSPConfCall ------------------------------------------------------------------------

CTSPConfCall::CTSPConfCall() = default;
CTSPConfCall::~CTSPConfCall() = default;
