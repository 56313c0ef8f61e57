// A small fake TAPI service provider for the host's tests: two lines, one address each, calls
// that complete from the provider's own thread, and control entries that make it send events
// or break TAPI's rules on purpose (test_provider_control.h).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/tspi.h"
#include "tapihost/job_thread.h"
#include "test_provider_control.h"

namespace {

// The highest version, 3.0, that negotiation agrees to; a caller that offers more gets this one.
constexpr DWORD kProviderVersion = 0x00030000;
// Marks a line that was announced with LINE_CREATE and has no device id from TAPI yet.
constexpr DWORD kNoDevice = 0xFFFFFFFF;
constexpr DWORD kLowestVersion = 0x00010003;

// The address of a Line is the HDRVLINE given to TAPI. The provider's vector holds it by
// unique_ptr, so the address stays the same when lines are added.
struct Line {
  DWORD deviceId = kNoDevice;
  DWORD index = 0;         // position among the lines: names and permanent ids
  // Stays set after the device id has arrived, because TestProvider_CreatedDeviceId finds the line
  // by it. The lines from providerInit keep 0.
  DWORD_PTR tempId = 0;    // a new line's id until providerCreateLineDevice
  // Set by TSPI_lineOpen; the status and call functions choose the size of their structures by it,
  // since they get no version argument.
  DWORD version = kProviderVersion;
  // Null while the line is closed. TSPI_lineOpen sets it together with eventProc and
  // TSPI_lineClose clears both.
  HTAPILINE htLine = nullptr;
  LINEEVENT eventProc = nullptr;
};

// The address of a Call is the HDRVCALL given to TAPI. A call lives from AddCall or
// TestProvider_IncomingCall until TSPI_lineCloseCall or shutdown; reaching IDLE does not remove
// it.
struct Call {
  Line* line = nullptr;
  // Null for an incoming call until TAPI has answered LINE_NEWCALL. SetState sends nothing for the
  // call before that.
  HTAPICALL htCall = nullptr;
  DWORD state = LINECALLSTATE_UNKNOWN;
  bool incoming = false;
  std::u16string number;
};

// Where an event goes, taken under the lock and used outside it.
struct Target {
  // Null means there is nothing to send.
  LINEEVENT proc = nullptr;
  HTAPILINE htLine = nullptr;
  HTAPICALL htCall = nullptr;
};

// An event a misbehaving close keeps to send after the close has returned.
struct KeptEvent {
  Target target;
  DWORD message = 0;
  DWORD_PTR param1 = 0;
};

// The state behind all exported functions. TAPI calls in on its threads while jobs run on the
// worker, so the fields are shared under `mutex`. TAPI's callbacks are called after the lock is
// released: they may call back into the provider on the same thread, and std::mutex cannot be
// locked twice.
class Provider {
 public:
  std::mutex mutex;
  DWORD providerId = 0;
  HPROVIDER hProvider = nullptr;
  LINEEVENT lineCreateProc = nullptr;
  ASYNC_COMPLETION completion = nullptr;
  std::vector<std::unique_ptr<Line>> lines;
  // Keyed by the call's own address, so a handle from outside is looked up as a plain value before
  // anything is read through it.
  std::map<Call*, std::unique_ptr<Call>> calls;
  // Exists from providerInit to providerShutdown. Its single queue gives completions and call
  // states their order.
  std::unique_ptr<tapihost::JobThread> worker;
  // Counts upwards from a value other than 0, which the lines from providerInit carry as their
  // temporary id.
  DWORD_PTR nextTempId = 0x100;
  // Applied to one LINEDEVCAPS, then reset.
  int malform = kMalformNone;
  // Holds a single kind at a time; the function it concerns resets it when it acts on it.
  int misbehaviour = kBehave;
  KeptEvent kept;
  // The thread that is inside the LINE_CREATE callback, or the default id when none is. Atomic
  // because it is written and read without the mutex.
  std::atomic<std::thread::id> creatingThread{};
  std::atomic<bool> answeredInsideCallback{false};
  // kReuseTempId: the answer to the first LINE_CREATE waits until the second one is out, so
  // that the temporary id is reused while it is still pending.
  std::condition_variable resent;
  // Set by TestProvider_CreateLine before its job is queued and cleared after the second
  // LINE_CREATE has returned; guarded by the mutex.
  bool holdingAnswer = false;

  // mutex held by the callers of these five
  Line* LineById(DWORD deviceId) {
    for (auto& line : lines)
      if (line->deviceId == deviceId) return line.get();
    return nullptr;
  }
  // Compares addresses without reading through the handle, so a null or outdated one gives
  // nullptr.
  Line* LineByHandle(HDRVLINE hdLine) {
    for (auto& line : lines)
      if (reinterpret_cast<HDRVLINE>(line.get()) == hdLine) return line.get();
    return nullptr;
  }
  // A new call on the line, known to TAPI by htCall.
  Call* AddCall(Line* line, HTAPICALL htCall, const WCHAR* number) {
    auto owned = std::make_unique<Call>();
    Call* call = owned.get();
    call->line = line;
    call->htCall = htCall;
    // A null number, as for a consultation call, becomes an empty text; TSPI_lineGetCallInfo then
    // leaves out the called id.
    call->number = number ? number : u"";
    // Moving the unique_ptr leaves the object where it is, so the raw pointer stays valid as key
    // and as handle.
    calls[call] = std::move(owned);
    return call;
  }
  Call* CallByHandle(HDRVCALL hdCall) {
    auto it = calls.find(reinterpret_cast<Call*>(hdCall));
    return it == calls.end() ? nullptr : it->second.get();
  }
  // True once for the behaviour that was asked for, which is then used up. Another pending
  // behaviour is left for the function it belongs to.
  bool Take(int behaviour) {
    if (misbehaviour != behaviour) return false;
    misbehaviour = kBehave;
    return true;
  }

  void Post(std::function<void()> job) {
    std::lock_guard lock(mutex);
    // Without a worker, before providerInit or after shutdown has taken it, the job is dropped
    // without notice. The lock covers the queueing, not the run of the job.
    if (worker) worker->Post(std::move(job));
  }

  void Complete(DRV_REQUESTID requestId, LONG result) {
    ASYNC_COMPLETION proc;
    {
      std::lock_guard lock(mutex);
      proc = completion;
    }
    // The copy is called with the lock released, because the completion may lead TAPI straight
    // back into the provider.
    if (proc) proc(requestId, result);
  }

  // A call state for a call that still exists on a line that is still open.
  void SetState(Call* callKey, DWORD state) {
    Target target;
    {
      std::lock_guard lock(mutex);
      // callKey may belong to a call that was closed while the job waited, so it is looked up
      // before it is used. A call without TAPI's handle or on a closed line gets neither the event
      // nor the new state.
      Call* call = CallByHandle(reinterpret_cast<HDRVCALL>(callKey));
      if (call == nullptr || call->htCall == nullptr || call->line->eventProc == nullptr) return;
      call->state = state;
      target = {call->line->eventProc, call->line->htLine, call->htCall};
    }
    target.proc(target.htLine, target.htCall, LINE_CALLSTATE, state, 0, 0);
  }

  void SendCreate(DWORD_PTR tempId) {
    LINEEVENT proc;
    HPROVIDER handle;
    {
      std::lock_guard lock(mutex);
      proc = lineCreateProc;
      handle = hProvider;
    }
    if (proc == nullptr) return;
    // Set just around the callback: a TSPI_providerCreateLineDevice on this thread in between is
    // an answer from inside the callback.
    creatingThread = std::this_thread::get_id();
    proc(nullptr, nullptr, LINE_CREATE, reinterpret_cast<DWORD_PTR>(handle), tempId, 0);
    creatingThread = std::thread::id();
  }
};

Provider& P() {
  static Provider provider;
  return provider;
}

// ---- structure filling, as TAPI expects it ---------------------------------------------------

DWORD SizeFor(DWORD version, std::initializer_list<std::pair<DWORD, DWORD>> sizes) {
  // The first entry that the version reaches wins, so the list must run from the newest version
  // down and end with 0. With {3.0, 292}, {2.0, 252}, {1.4, 240}, {0, 236}, version 2.2 gives 252
  // and 1.3 gives 236.
  for (auto [from, size] : sizes)
    if (version >= from) return size;
  return 0;
}

// The fixed part, or LINEERR_STRUCTURETOOSMALL with dwNeededSize when it does not fit.
template <class T>
LONG Begin(T* s, DWORD fixed) {
  if (s->dwTotalSize < fixed) {
    s->dwNeededSize = fixed;
    return LINEERR_STRUCTURETOOSMALL;
  }
  // Spares dwTotalSize, the caller's own field, and clears the rest. AddBlock relies on this: an
  // offset of 0 tells it that a field has no data yet.
  std::memset(reinterpret_cast<BYTE*>(s) + sizeof(DWORD), 0, fixed - sizeof(DWORD));
  s->dwNeededSize = s->dwUsedSize = fixed;
  return 0;
}

// Counts the block in dwNeededSize, copies it when it fits.
template <class T>
void AddBlock(T* s, DWORD T::*size, DWORD T::*offset, const void* data, DWORD bytes) {
  // Counted before the check for room, so the caller learns the full size even when blocks are
  // left out.
  s->dwNeededSize += bytes;
  // A block is copied whole or not at all, and a smaller one after it can still fit. With 320
  // bytes in total and 292 used, the 46 bytes of "tapihost test provider" are left out, while the
  // 12 bytes of "Alice" bring the used size to 304.
  if (s->dwTotalSize < s->dwUsedSize + bytes) return;
  std::memcpy(reinterpret_cast<BYTE*>(s) + s->dwUsedSize, data, bytes);
  // The first block sets the offset and later ones add to the size, so blocks for the same field
  // must be added one directly after the other.
  if (s->*offset == 0) s->*offset = s->dwUsedSize;
  s->*size += bytes;
  s->dwUsedSize += bytes;
}

// The size is in bytes and includes the NUL: "Bob" takes (3 + 1) * 2 = 8.
template <class T>
void AddText(T* s, DWORD T::*size, DWORD T::*offset, const std::u16string& text) {
  AddBlock(s, size, offset, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

std::u16string LineName(DWORD index) {
  static const char16_t* const kNames[] = {u"Alice", u"Bob"};
  if (index < 2) return kNames[index];
  return u"Line " + std::u16string(1, static_cast<char16_t>(u'1' + index % 9));
}

// Spoils a structure that is already filled and correct. It changes the line name's fields or the
// used size, so the name must have been copied before.
void Malform(LINEDEVCAPS* caps, int kind) {
  BYTE* base = reinterpret_cast<BYTE*>(caps);
  switch (kind) {
    // The name now begins where the used part ends, so all of it lies beyond dwUsedSize.
    case kMalformOffsetPastUsed: caps->dwLineNameOffset = caps->dwUsedSize; break;
    // UTF-16 text has an even number of bytes; "Alice" goes from 12 to 11.
    case kMalformOddTextSize: caps->dwLineNameSize -= 1; break;
    case kMalformNoTerminator:
      // Overwrites the last UTF-16 unit, which is the NUL. For "Alice" with size 12 these are
      // bytes 10 and 11 of the text.
      std::memcpy(base + caps->dwLineNameOffset + caps->dwLineNameSize - 2, u"X", 2);
      break;
    case kMalformUsedAboveTotal: caps->dwUsedSize = caps->dwTotalSize + 8; break;
    // Byte 16 belongs to the structure's own fields, where no text can lie.
    case kMalformInFixedPart: caps->dwLineNameOffset = 16; break;
    default: break;
  }
}

// A call request that completes on the provider's thread, then moves the call through states.
LONG CallRequest(DRV_REQUESTID requestId, HDRVCALL hdCall, std::vector<DWORD> states) {
  {
    std::lock_guard lock(P().mutex);
    // A bad handle is refused at once, and no completion follows for this request id.
    if (P().CallByHandle(hdCall) == nullptr) return LINEERR_INVALCALLHANDLE;
  }
  // The job uses the pointer as a key for SetState, which looks it up again, so the call may be
  // closed before the job runs.
  auto* call = reinterpret_cast<Call*>(hdCall);
  P().Post([requestId, call, states] {
    // The completion comes before the states, so TAPI knows the request succeeded before it sees
    // its effect.
    P().Complete(requestId, 0);
    for (DWORD state : states) P().SetState(call, state);
  });
  // Returning the positive request id tells TAPI that the result follows through the completion
  // procedure.
  return static_cast<LONG>(requestId);
}


}  // namespace

extern "C" {

// ---- provider functions ------------------------------------------------------------------------

LONG TSPIAPI TSPI_lineNegotiateTSPIVersion(DWORD dwDeviceID, DWORD dwLowVersion, DWORD dwHighVersion,
                                           LPDWORD lpdwTSPIVersion) {
  if (lpdwTSPIVersion == nullptr) return LINEERR_INVALPARAM;
  // This id stands for the provider as a whole. It must be answered without a lookup, since the
  // lines do not exist until providerInit.
  if (dwDeviceID != 0xFFFFFFFF) {
    std::lock_guard lock(P().mutex);
    if (P().LineById(dwDeviceID) == nullptr) return LINEERR_BADDEVICEID;
  }
  // The result is the highest version both sides know. A range of 1.3 to 3.1 gives 3.0, and 1.3 to
  // 2.0 gives 2.0. A highest version of 1.2 or a lowest above 3.0 is refused.
  DWORD version = std::min(dwHighVersion, kProviderVersion);
  if (dwLowVersion > kProviderVersion || version < kLowestVersion) return LINEERR_INCOMPATIBLEAPIVERSION;
  *lpdwTSPIVersion = version;
  return 0;
}

LONG TSPIAPI TSPI_providerEnumDevices(DWORD dwPermanentProviderID, LPDWORD lpdwNumLines, LPDWORD lpdwNumPhones,
                                      HPROVIDER hProvider, LINEEVENT lpfnLineCreateProc,
                                      PHONEEVENT lpfnPhoneCreateProc) {
  std::lock_guard lock(P().mutex);
  // SendCreate needs the handle and the callback later to announce new lines, and this function is
  // what supplies them.
  P().hProvider = hProvider;
  P().lineCreateProc = lpfnLineCreateProc;
  *lpdwNumLines = 2;
  *lpdwNumPhones = 0;
  return 0;
}

LONG TSPIAPI TSPI_providerInit(DWORD dwTSPIVersion, DWORD dwPermanentProviderID, DWORD dwLineDeviceIDBase,
                               DWORD dwPhoneDeviceIDBase, DWORD_PTR dwNumLines, DWORD_PTR dwNumPhones,
                               ASYNC_COMPLETION lpfnCompletionProc, LPDWORD lpdwTSPIOptions) {
  std::lock_guard lock(P().mutex);
  P().providerId = dwPermanentProviderID;
  P().completion = lpfnCompletionProc;
  // Starting again drops the lines of an earlier run, including those added by
  // TestProvider_CreateLine.
  P().lines.clear();
  for (DWORD i = 0; i < dwNumLines; ++i) {
    auto line = std::make_unique<Line>();
    // The device ids are consecutive: with base 4 the two lines become 4 and 5.
    line->deviceId = dwLineDeviceIDBase + i;
    line->index = i;
    P().lines.push_back(std::move(line));
  }
  P().worker = std::make_unique<tapihost::JobThread>();
  *lpdwTSPIOptions = 0;
  return 0;
}

LONG TSPIAPI TSPI_providerShutdown(DWORD dwTSPIVersion, DWORD dwPermanentProviderID) {
  std::unique_ptr<tapihost::JobThread> worker;
  {
    std::lock_guard lock(P().mutex);
    // Taken out under the lock, so that Post finds no worker from now on, but stopped after the
    // lock is released. The queued jobs lock the same mutex, and waiting for them while holding it
    // would not end.
    worker = std::move(P().worker);
  }
  // The jobs still queued run, then the thread ends.
  if (worker) worker->Stop();
  std::lock_guard lock(P().mutex);
  // Calls hold plain pointers to their lines, so they go first.
  P().calls.clear();
  P().lines.clear();
  return 0;
}

LONG TSPIAPI TSPI_providerCreateLineDevice(DWORD_PTR dwTempID, DWORD dwDeviceID) {
  // Compared before the lock and the wait, while the callback on this thread, if there is one, is
  // still running.
  if (P().creatingThread.load() == std::this_thread::get_id()) P().answeredInsideCallback = true;
  std::unique_lock lock(P().mutex);
  // Passes at once unless kReuseTempId is in progress. The wait releases the mutex, which the
  // worker needs for the second LINE_CREATE. An answer given on the worker thread itself blocks
  // that second event, and then the time limit ends the wait.
  P().resent.wait_for(lock, std::chrono::seconds(5), [] { return !P().holdingAnswer; });
  for (auto& line : P().lines) {
    // A line that already has its device id is passed over, so a second answer for a reused
    // temporary id ends in LINEERR_BADDEVICEID.
    if (line->tempId != dwTempID || line->deviceId != kNoDevice) continue;
    line->deviceId = dwDeviceID;
    return 0;
  }
  return LINEERR_BADDEVICEID;
}

LONG TSPIAPI TSPI_providerGenericDialogData(DWORD_PTR dwObjectID, DWORD dwObjectType, LPVOID lpParams,
                                            DWORD dwSize) {
  auto* block = static_cast<DWORD*>(lpParams);
  // The size is checked before block[0] is read. The block is two DWORDs, a code and a value, and
  // the answer overwrites both in place.
  if (dwObjectType != TUISPIDLL_OBJECT_LINEID || dwSize != 8 || block[0] != 0xAB110301)
    return LINEERR_OPERATIONUNAVAIL;
  std::lock_guard lock(P().mutex);
  if (P().LineById(static_cast<DWORD>(dwObjectID)) == nullptr) return LINEERR_BADDEVICEID;
  block[0] = 0xAB110302;
  block[1] = P().providerId;
  return 0;
}

// The UI library the tests put beside the provider: TESTPROVIDER_UI names another (a test of
// where TAPI looks for it), as a provider names its UI library by a path.
LONG TSPIAPI TSPI_providerUIIdentify(LPWSTR lpszUIDLLName) {
  if (lpszUIDLLName == nullptr) return LINEERR_INVALPARAM;
  const char* name = std::getenv("TESTPROVIDER_UI");
  const std::string text = name != nullptr ? name : ".\\fakeui.DLL";
  // The text and its NUL must fit into MAX_PATH characters, so a text of exactly MAX_PATH is
  // already too long.
  if (text.size() >= MAX_PATH) return LINEERR_OPERATIONFAILED;
  // The names the tests use are ASCII.
  for (size_t i = 0; i <= text.size(); ++i) lpszUIDLLName[i] = static_cast<unsigned char>(text.c_str()[i]);
  return 0;
}

// ---- lines -------------------------------------------------------------------------------------

LONG TSPIAPI TSPI_lineGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                                 LPLINEDEVCAPS lpLineDevCaps) {
  std::lock_guard lock(P().mutex);
  Line* line = P().LineById(dwDeviceID);
  if (line == nullptr) return LINEERR_BADDEVICEID;
  // The structure grew with the versions, and writing fields the caller's version does not know
  // would run into its variable part or past its buffer.
  DWORD fixed = SizeFor(dwTSPIVersion, {{0x00030000, 292}, {0x00020000, 252}, {0x00010004, 240}, {0, 236}});
  if (LONG result = Begin(lpLineDevCaps, fixed); result != 0) return result;
  LINEDEVCAPS* caps = lpLineDevCaps;
  // The position plus one in the high word, the provider's id in the low word: the second line of
  // provider 5 gets 0x00020005. It does not depend on the device id, which TAPI assigns.
  caps->dwPermanentLineID = ((line->index + 1) << 16) | (P().providerId & 0xFFFF);
  caps->dwStringFormat = STRINGFORMAT_UNICODE;
  caps->dwAddressModes = LINEADDRESSMODE_ADDRESSID;
  caps->dwNumAddresses = 1;
  caps->dwBearerModes = LINEBEARERMODE_VOICE;
  caps->dwMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
  caps->dwMaxNumActiveCalls = 1;
  caps->dwRingModes = 1;
  // This field was added with version 1.4 and lies outside the 236 bytes of the older structure.
  if (fixed >= 240) caps->dwLineFeatures = LINEFEATURE_MAKECALL;
  AddText(caps, &LINEDEVCAPS::dwProviderInfoSize, &LINEDEVCAPS::dwProviderInfoOffset, u"tapihost test provider");
  AddText(caps, &LINEDEVCAPS::dwLineNameSize, &LINEDEVCAPS::dwLineNameOffset, LineName(line->index));
  if (fixed >= 252) {
    static const char16_t kClasses[] = u"tapi/line\0";  // and the array's own NUL: the list's end
    // sizeof counts both NULs: 9 characters and 2 NULs make 22 bytes.
    AddBlock(caps, &LINEDEVCAPS::dwDeviceClassesSize, &LINEDEVCAPS::dwDeviceClassesOffset, kClasses, sizeof kClasses);
  }
  // Waits until the name has been copied, so a first call with a small buffer, made to learn the
  // needed size, does not use up the request.
  if (caps->dwLineNameSize != 0 && P().malform != kMalformNone) {
    Malform(caps, P().malform);
    P().malform = kMalformNone;
  }
  return 0;
}

LONG TSPIAPI TSPI_lineGetAddressCaps(DWORD dwDeviceID, DWORD dwAddressID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                                     LPLINEADDRESSCAPS lpAddressCaps) {
  std::lock_guard lock(P().mutex);
  Line* line = P().LineById(dwDeviceID);
  if (line == nullptr) return LINEERR_BADDEVICEID;
  // Each line has a single address, with id 0.
  if (dwAddressID != 0) return LINEERR_INVALADDRESSID;
  DWORD fixed = SizeFor(dwTSPIVersion, {{0x00020000, 228}, {0x00010004, 180}, {0, 176}});
  if (LONG result = Begin(lpAddressCaps, fixed); result != 0) return result;
  LINEADDRESSCAPS* caps = lpAddressCaps;
  caps->dwLineDeviceID = dwDeviceID;
  caps->dwAddressSharing = LINEADDRESSSHARING_PRIVATE;
  caps->dwCallStates = LINECALLSTATE_IDLE | LINECALLSTATE_OFFERING | LINECALLSTATE_DIALING |
                       LINECALLSTATE_CONNECTED | LINECALLSTATE_ONHOLD | LINECALLSTATE_DISCONNECTED;
  caps->dwMaxNumActiveCalls = 1;
  if (fixed >= 180) caps->dwAddressFeatures = LINEADDRFEATURE_MAKECALL;
  // The lines get the addresses "101", "102" and so on by their position; the last digit repeats
  // after nine lines.
  AddText(caps, &LINEADDRESSCAPS::dwAddressSize, &LINEADDRESSCAPS::dwAddressOffset,
          u"10" + std::u16string(1, static_cast<char16_t>(u'1' + line->index % 9)));
  return 0;
}

LONG TSPIAPI TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD dwTSPIVersion,
                           LINEEVENT lpfnEventProc) {
  std::lock_guard lock(P().mutex);
  Line* line = P().LineById(dwDeviceID);
  if (line == nullptr) {
    *lphdLine = nullptr;
    return LINEERR_BADDEVICEID;
  }
  // A line can be open once at a time, since there is room for one TAPI handle and one event
  // procedure.
  if (line->htLine != nullptr) return LINEERR_ALLOCATED;
  line->htLine = htLine;
  line->eventProc = lpfnEventProc;
  line->version = dwTSPIVersion;
  *lphdLine = reinterpret_cast<HDRVLINE>(line);
  return 0;
}

LONG TSPIAPI TSPI_lineClose(HDRVLINE hdLine) {
  std::lock_guard lock(P().mutex);
  Line* line = P().LineByHandle(hdLine);
  if (line == nullptr || line->htLine == nullptr) return LINEERR_INVALLINEHANDLE;
  // The event must be noted before the fields below are cleared, because it needs the procedure
  // and handle that TAPI believes are finished.
  if (P().Take(kEventAfterClose))
    P().kept = {{line->eventProc, line->htLine, nullptr}, LINE_LINEDEVSTATE, LINEDEVSTATE_OTHER};
  line->htLine = nullptr;
  // From here on SetState finds no procedure and drops the states of calls that remain on the
  // line.
  line->eventProc = nullptr;
  return 0;
}

LONG TSPIAPI TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LPLINEDEVSTATUS lpLineDevStatus) {
  std::lock_guard lock(P().mutex);
  Line* line = P().LineByHandle(hdLine);
  if (line == nullptr) return LINEERR_INVALLINEHANDLE;
  if (LONG result = Begin(lpLineDevStatus, line->version >= 0x00020000 ? 88 : 76); result != 0) return result;
  DWORD active = 0;
  // A call that has not had its first state yet is UNKNOWN and counts as active; an idle one does
  // not count, even before it is closed.
  for (const auto& [key, call] : P().calls)
    if (call->line == line && call->state != LINECALLSTATE_IDLE) ++active;
  lpLineDevStatus->dwNumActiveCalls = active;
  lpLineDevStatus->dwLineFeatures = LINEFEATURE_MAKECALL;
  lpLineDevStatus->dwDevStatusFlags = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;
  return 0;
}

LONG TSPIAPI TSPI_lineGetID(HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall, DWORD dwSelect,
                            LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass, HANDLE hTargetProcess) {
  std::lock_guard lock(P().mutex);
  Line* line = P().LineByHandle(hdLine);
  if (dwSelect != LINECALLSELECT_LINE) return LINEERR_INVALPARAM;
  if (line == nullptr) return LINEERR_INVALLINEHANDLE;
  if (lpszDeviceClass == nullptr || std::u16string_view(lpszDeviceClass) != u"tapi/line")
    return LINEERR_INVALDEVICECLASS;
  if (LONG result = Begin(lpDeviceID, sizeof(VARSTRING)); result != 0) return result;
  lpDeviceID->dwStringFormat = STRINGFORMAT_BINARY;
  DWORD deviceId = line->deviceId;
  // The answer is the 4-byte device id right after the VARSTRING. When it does not fit,
  // dwNeededSize is sizeof(VARSTRING) + 4 and the string size stays 0.
  AddBlock(lpDeviceID, &VARSTRING::dwStringSize, &VARSTRING::dwStringOffset, &deviceId, sizeof deviceId);
  return 0;
}

LONG TSPIAPI TSPI_lineDevSpecific(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall,
                                  LPVOID lpParams, DWORD dwSize) {
  {
    std::lock_guard lock(P().mutex);
    if (P().LineByHandle(hdLine) == nullptr) return LINEERR_OPERATIONUNAVAIL;
  }
  // The request has no effect of its own; it exists to be completed on the provider's thread.
  P().Post([dwRequestID] { P().Complete(dwRequestID, 0); });
  return static_cast<LONG>(dwRequestID);
}

// ---- calls -------------------------------------------------------------------------------------

LONG TSPIAPI TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall, LPHDRVCALL lphdCall,
                               LPCWSTR lpszDestAddress, DWORD dwCountryCode, LPLINECALLPARAMS const lpCallParams) {
  Call* call;
  int behaviour;
  {
    std::lock_guard lock(P().mutex);
    Line* line = P().LineByHandle(hdLine);
    if (line == nullptr || line->htLine == nullptr) return LINEERR_INVALLINEHANDLE;
    behaviour = P().misbehaviour;
    // Relies on the order of the enumerators: the kinds from kCompleteTwice to kNeverComplete
    // concern this function and are used up here. Others, such as kEventAfterClose, stay pending.
    if (behaviour >= kCompleteTwice && behaviour <= kNeverComplete) P().misbehaviour = kBehave;
  }
  // Returns an error and completes the same request id as well. No call is created, so *lphdCall
  // is left alone.
  if (behaviour == kCompleteAfterError) {
    P().Post([dwRequestID] { P().Complete(dwRequestID, LINEERR_OPERATIONFAILED); });
    return LINEERR_OPERATIONFAILED;
  }
  {
    std::lock_guard lock(P().mutex);
    // The lock was released in between and the line may have been closed, so the handle is looked
    // up a second time.
    Line* line = P().LineByHandle(hdLine);
    if (line == nullptr || line->htLine == nullptr) return LINEERR_INVALLINEHANDLE;
    call = P().AddCall(line, htCall, lpszDestAddress);
    *lphdCall = reinterpret_cast<HDRVCALL>(call);
  }
  // The call exists and its handle is handed out, but no job is queued, so neither completion nor
  // states follow.
  if (behaviour == kNeverComplete) return static_cast<LONG>(dwRequestID);
  P().Post([dwRequestID, call, behaviour] {
    P().Complete(dwRequestID, 0);
    if (behaviour == kCompleteTwice) P().Complete(dwRequestID, 0);
    // An id well away from the request's own, sent after the proper completion.
    if (behaviour == kCompleteUnknownId) P().Complete(dwRequestID + 100000, 0);
    P().SetState(call, LINECALLSTATE_DIALING);
    P().SetState(call, LINECALLSTATE_CONNECTED);
  });
  return static_cast<LONG>(dwRequestID);
}


LONG TSPIAPI TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo, DWORD dwSize) {
  // After IDLE the call stays in the map, so its status and info can still be read until TAPI
  // closes it.
  return CallRequest(dwRequestID, hdCall, {LINECALLSTATE_DISCONNECTED, LINECALLSTATE_IDLE});
}

LONG TSPIAPI TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo, DWORD dwSize) {
  return CallRequest(dwRequestID, hdCall, {LINECALLSTATE_CONNECTED});
}

LONG TSPIAPI TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  return CallRequest(dwRequestID, hdCall, {LINECALLSTATE_ONHOLD});
}

LONG TSPIAPI TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  return CallRequest(dwRequestID, hdCall, {LINECALLSTATE_CONNECTED});
}

LONG TSPIAPI TSPI_lineDial(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR, DWORD) {
  return CallRequest(dwRequestID, hdCall, {LINECALLSTATE_DIALING, LINECALLSTATE_CONNECTED});
}

// The consultation call gets a dial tone; the call waits for the transfer.
LONG TSPIAPI TSPI_lineSetupTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HTAPICALL htConsultCall,
                                    LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const) {
  Call* consultation;
  {
    std::lock_guard lock(P().mutex);
    Call* call = P().CallByHandle(hdCall);
    if (call == nullptr) return LINEERR_INVALCALLHANDLE;
    // The new call shares the line of the first and has no number, as none has been dialled yet.
    consultation = P().AddCall(call->line, htConsultCall, nullptr);
    *lphdConsultCall = reinterpret_cast<HDRVCALL>(consultation);
  }
  auto* call = reinterpret_cast<Call*>(hdCall);
  P().Post([dwRequestID, call, consultation] {
    P().Complete(dwRequestID, 0);
    P().SetState(call, LINECALLSTATE_ONHOLDPENDTRANSFER);
    P().SetState(consultation, LINECALLSTATE_DIALTONE);
  });
  return static_cast<LONG>(dwRequestID);
}

// A call parked without a destination is parked at "7001", which the completion tells.
LONG TSPIAPI TSPI_linePark(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, DWORD dwParkMode, LPCWSTR,
                           LPVARSTRING lpNonDirAddress) {
  if (dwParkMode == LINEPARKMODE_NONDIRECTED && lpNonDirAddress == nullptr) return LINEERR_INVALPOINTER;
  {
    std::lock_guard lock(P().mutex);
    if (P().CallByHandle(hdCall) == nullptr) return LINEERR_INVALCALLHANDLE;
  }
  auto* call = reinterpret_cast<Call*>(hdCall);
  P().Post([dwRequestID, call, dwParkMode, lpNonDirAddress] {
    // The address is written on the worker thread before the completion, so the caller's buffer
    // must stay valid until then. "7001" takes 10 bytes after the VARSTRING.
    if (dwParkMode == LINEPARKMODE_NONDIRECTED && Begin(lpNonDirAddress, sizeof(VARSTRING)) == 0) {
      lpNonDirAddress->dwStringFormat = STRINGFORMAT_UNICODE;
      AddText(lpNonDirAddress, &VARSTRING::dwStringSize, &VARSTRING::dwStringOffset, u"7001");
    }
    P().Complete(dwRequestID, 0);
    P().SetState(call, LINECALLSTATE_IDLE);
  });
  return static_cast<LONG>(dwRequestID);
}

LONG TSPIAPI TSPI_lineUnpark(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD, HTAPICALL htCall,
                             LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress) {
  Call* call;
  {
    std::lock_guard lock(P().mutex);
    Line* line = P().LineByHandle(hdLine);
    if (line == nullptr || line->htLine == nullptr) return LINEERR_INVALLINEHANDLE;
    // The parked call comes back as a new call with a handle of its own; it is not linked to the
    // one that was parked.
    call = P().AddCall(line, htCall, lpszDestAddress);
    *lphdCall = reinterpret_cast<HDRVCALL>(call);
  }
  P().Post([dwRequestID, call] {
    P().Complete(dwRequestID, 0);
    P().SetState(call, LINECALLSTATE_CONNECTED);
  });
  return static_cast<LONG>(dwRequestID);
}

LONG TSPIAPI TSPI_lineCloseCall(HDRVCALL hdCall) {
  std::lock_guard lock(P().mutex);
  Call* call = P().CallByHandle(hdCall);
  if (call == nullptr) return LINEERR_INVALCALLHANDLE;
  // The handles must be copied before erase destroys the call. Jobs still queued for it then no
  // longer find its key and stay silent.
  if (P().Take(kEventAfterCloseCall))
    P().kept = {{call->line->eventProc, call->line->htLine, call->htCall}, LINE_CALLSTATE, LINECALLSTATE_IDLE};
  P().calls.erase(call);
  return 0;
}

LONG TSPIAPI TSPI_lineGetCallStatus(HDRVCALL hdCall, LPLINECALLSTATUS lpCallStatus) {
  std::lock_guard lock(P().mutex);
  Call* call = P().CallByHandle(hdCall);
  if (call == nullptr) return LINEERR_INVALCALLHANDLE;
  if (LONG result = Begin(lpCallStatus, call->line->version >= 0x00020000 ? 56 : 36); result != 0) return result;
  lpCallStatus->dwCallState = call->state;
  lpCallStatus->dwCallPrivilege = LINECALLPRIVILEGE_OWNER;
  return 0;
}

LONG TSPIAPI TSPI_lineGetCallInfo(HDRVCALL hdCall, LPLINECALLINFO lpCallInfo) {
  std::lock_guard lock(P().mutex);
  Call* call = P().CallByHandle(hdCall);
  if (call == nullptr) return LINEERR_INVALCALLHANDLE;
  // Chosen by the version the line was opened with.
  DWORD fixed = SizeFor(call->line->version, {{0x00030000, 344}, {0x00020000, 324}, {0, 296}});
  if (LONG result = Begin(lpCallInfo, fixed); result != 0) return result;
  LINECALLINFO* info = lpCallInfo;
  info->dwLineDeviceID = call->line->deviceId;
  info->dwBearerMode = LINEBEARERMODE_VOICE;
  info->dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
  info->dwCallStates = LINECALLSTATE_IDLE | LINECALLSTATE_OFFERING | LINECALLSTATE_DIALING |
                       LINECALLSTATE_CONNECTED | LINECALLSTATE_ONHOLD | LINECALLSTATE_DISCONNECTED;
  info->dwOrigin = call->incoming ? LINECALLORIGIN_INBOUND : LINECALLORIGIN_OUTBOUND;
  info->dwReason = LINECALLREASON_DIRECT;
  // An incoming call tells a fixed caller id, an outgoing one the number it was made with. Without
  // a number both size and offset stay 0 from Begin.
  if (call->incoming)
    AddText(info, &LINECALLINFO::dwCallerIDSize, &LINECALLINFO::dwCallerIDOffset, u"301");
  else if (!call->number.empty())
    AddText(info, &LINECALLINFO::dwCalledIDSize, &LINECALLINFO::dwCalledIDOffset, call->number);
  return 0;
}

// ---- a decorated export, as the provider family exports its trace functions ------------------

DWORD TestProviderGetTraceLevel() __asm__("_GetTraceLevel$0");
// The label in the declaration sets the symbol's name, so the library exports "_GetTraceLevel$0"
// and not the C name. The constant lets a test see that its call arrived here.
DWORD TestProviderGetTraceLevel() { return 0x1234; }

// ---- control ---------------------------------------------------------------------------------

void TestProvider_Malform(int kind) {
  std::lock_guard lock(P().mutex);
  P().malform = kind;
}

void TestProvider_Misbehave(int kind) {
  std::lock_guard lock(P().mutex);
  // Replaces a kind that is still pending; kBehave cancels it.
  P().misbehaviour = kind;
}

LONG TestProvider_IncomingCall(DWORD deviceId) {
  Call* call;
  bool early;
  {
    std::lock_guard lock(P().mutex);
    Line* line = P().LineById(deviceId);
    if (line == nullptr || line->htLine == nullptr) return LINEERR_BADDEVICEID;
    // Taken after the line check, so a failed call leaves the behaviour pending.
    early = P().Take(kEventForUnknownCall);
    auto owned = std::make_unique<Call>();
    call = owned.get();
    call->line = line;
    call->incoming = true;
    // Entered without AddCall, as TAPI has no handle for this call yet.
    P().calls[call] = std::move(owned);
  }
  P().Post([call, early] {
    Target target;
    {
      std::lock_guard lock(P().mutex);
      // The call may have been closed, or its line, while the job was waiting.
      if (P().CallByHandle(reinterpret_cast<HDRVCALL>(call)) == nullptr || call->line->eventProc == nullptr) return;
      target = {call->line->eventProc, call->line->htLine, nullptr};
    }
    // Sends a state for a handle that TAPI did not give out, before the real call is announced.
    if (early)
      target.proc(target.htLine, reinterpret_cast<HTAPICALL>(uintptr_t{0xBAD}), LINE_CALLSTATE,
                  LINECALLSTATE_OFFERING, 0, 0);
    HTAPICALL htCall = nullptr;
    // TAPI gets the provider's handle and writes its own into htCall before the callback returns,
    // which is why the address of a local variable will do.
    target.proc(target.htLine, nullptr, LINE_NEWCALL, reinterpret_cast<DWORD_PTR>(call),
                reinterpret_cast<DWORD_PTR>(&htCall), 0);
    {
      std::lock_guard lock(P().mutex);
      // The lock was released during the callback, and TAPI may have closed the call in it; the
      // check comes before the write to the call.
      if (P().CallByHandle(reinterpret_cast<HDRVCALL>(call)) == nullptr) return;
      call->htCall = htCall;
    }
    // Must follow the assignment above, since SetState ignores a call without TAPI's handle.
    P().SetState(call, LINECALLSTATE_OFFERING);
  });
  return 0;
}

DWORD_PTR TestProvider_CreateLine() {
  DWORD_PTR tempId;
  bool twice;
  {
    std::lock_guard lock(P().mutex);
    tempId = P().nextTempId++;
    twice = P().Take(kReuseTempId);
    // Set under the same lock that adds the line and before the job is queued, so the answer to
    // the first event cannot slip past the wait.
    P().holdingAnswer = twice;
    auto line = std::make_unique<Line>();
    line->tempId = tempId;
    line->index = static_cast<DWORD>(P().lines.size());
    P().lines.push_back(std::move(line));
  }
  P().Post([tempId, twice] {
    P().SendCreate(tempId);
    if (!twice) return;
    // The same id goes out again while the answer to the first event is held back in
    // TSPI_providerCreateLineDevice.
    P().SendCreate(tempId);
    {
      std::lock_guard lock(P().mutex);
      P().holdingAnswer = false;
    }
    // Wakes the held answer after the flag was cleared under the lock; the waiting side checks the
    // flag again when it wakes.
    P().resent.notify_all();
  });
  return tempId;
}

DWORD TestProvider_CreatedDeviceId(DWORD_PTR tempId) {
  std::lock_guard lock(P().mutex);
  for (auto& line : P().lines)
    if (line->tempId == tempId) return line->deviceId;
  // The same value as for a line that exists but has no answer yet, so a test can ask repeatedly
  // until an id appears.
  return kNoDevice;
}

// Once set, it stays set for as long as the library is loaded.
BOOL TestProvider_AnsweredInsideCallback() { return P().answeredInsideCallback ? TRUE : FALSE; }

void TestProvider_RemoveLine(DWORD deviceId) {
  P().Post([deviceId] {
    LINEEVENT proc;
    {
      std::lock_guard lock(P().mutex);
      proc = P().lineCreateProc;
    }
    // Tells TAPI that the line is gone but leaves it in the provider's own list, where its device
    // id is still found.
    if (proc) proc(nullptr, nullptr, LINE_REMOVE, deviceId, 0, 0);
  });
}

void TestProvider_SendKeptEvent() {
  P().Post([] {
    KeptEvent kept;
    {
      std::lock_guard lock(P().mutex);
      // Emptying the slot makes the event go out once; a further call finds a null procedure and
      // does nothing.
      kept = std::exchange(P().kept, KeptEvent{});
    }
    if (kept.target.proc) kept.target.proc(kept.target.htLine, kept.target.htCall, kept.message, kept.param1, 0, 0);
  });
}

// Runs on the caller's thread and does not need the worker. Shutdown does not clear the completion
// procedure, so this reaches TAPI even after it, with a fixed id that belongs to no request made
// here.
void TestProvider_LateCompletion() { P().Complete(0x7ABC, 0); }

}  // extern "C"
