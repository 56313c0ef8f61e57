// The host's life (load, start, shutdown) and its line functions.
#include "tapihost/host.h"

#include "host_internal.h"
#include "tapihost/names.h"

namespace tapihost {
namespace {

// A provider that asks for more than this for one structure is broken, not generous.
constexpr DWORD kLargestStructure = 1 << 20;
// TAPI grows a buffer when asked; a provider whose needs grow on every call would keep it busy.
constexpr int kMaxFetches = 4;

std::string Dev(DWORD deviceId) { return deviceId == kInitializeNegotiation ? "INITIALIZE" : std::to_string(deviceId); }

}  // namespace

// Room for the expected records is made up front, so that Add need not allocate until it is used
// up.
Host::Host(HostOptions options) : options_(std::move(options)) { log_.Reserve(options_.eventLogRoom); }

Host::~Host() { Unload(); }

void Host::Trace(const std::string& line) const {
  // The trace function is optional, and calling an empty std::function would throw.
  if (options_.trace) options_.trace(line);
}

HPROVIDER Host::ProviderHandle() const {
  // A token, as TAPI's own handle is to the provider.
  return reinterpret_cast<HPROVIDER>(uintptr_t{0x7B100000} + options_.permanentProviderId);
}

// Falls back to the version agreed for the provider as a whole when the line is unknown or has not
// been negotiated yet (version 0).
DWORD Host::VersionOf(DWORD deviceId) const {
  auto line = handles_.Line(deviceId);
  return line && line->version != 0 ? line->version : version_;
}

// ---- life ----------------------------------------------------------------------------------

bool Host::Load() {
  // Loading twice is harmless: the second call finds the module and changes nothing.
  if (module_) return true;
  // The callbacks are handed to the provider as plain function pointers, so they reach the host
  // through this one attachment. It is made before the library is loaded, and each failure further
  // down has to undo it.
  if (!HostCallbacks::Attach(this)) {
    loadError_ = "another host has a provider loaded";
    return false;
  }
  module_ = ProviderModule::Load(options_.providerPath, &loadError_);
  if (module_ && module_->Find<decltype(TSPI_providerInit)>("TSPI_providerInit") == nullptr) {
    // The message needs module_->path(), so it is put together before the module is released.
    loadError_ = module_->path() + " exports no TSPI_providerInit";
    module_.reset();
  }
  if (!module_) {
    HostCallbacks::Detach(this);
    return false;
  }
  worker_ = std::make_unique<JobThread>();
  Trace("loaded " + module_->path() + ", " + std::to_string(module_->TspiExports().size()) + " TSPI exports");
  return true;
}

// Loads if needed, then stops at the first step that fails and returns its code. The module stays
// loaded after such a failure, until Unload or the destructor.
LONG Host::Start() {
  if (!Load()) {
    Trace(loadError_);
    return LINEERR_NODRIVER;
  }
  // The order matters: Initialize passes on the version that NegotiateProvider agreed and the line
  // and phone counts that EnumerateDevices read.
  for (auto step : {&Host::NegotiateProvider, &Host::EnumerateDevices, &Host::Initialize})
    if (LONG result = (this->*step)(); result != 0) return result;
  // Lines returns a copy, so NegotiateLine can write versions into the table during the loop.
  for (const LineEntry& line : handles_.Lines())
    if (LONG result = NegotiateLine(line.deviceId); result != 0) return result;
  return 0;
}

// Agrees the version for the provider itself, under the special id kInitializeNegotiation instead
// of a line's. version_ changes only on success; Initialize, Shutdown and VersionOf use it later.
LONG Host::NegotiateProvider() {
  auto* negotiate = TAPIHOST_HOST_EXPORT(TSPI_lineNegotiateTSPIVersion);
  if (negotiate == nullptr) return LINEERR_OPERATIONUNAVAIL;
  DWORD version = 0;
  LONG result = negotiate(kInitializeNegotiation, options_.lowVersion, options_.highVersion, &version);
  std::string call = "TSPI_lineNegotiateTSPIVersion(INITIALIZE)";
  Trace(call + " -> " + ResultName(result) + ", version " + Hex(version));
  if (result == 0) {
    // The answer is checked against the range that was offered, since a result of 0 alone does not
    // show that the version lies within it.
    rules_.Negotiated(call, options_.lowVersion, options_.highVersion, version);
    version_ = version;
  }
  return result;
}

LONG Host::EnumerateDevices() {
  auto* enumerate = TAPIHOST_HOST_EXPORT(TSPI_providerEnumDevices);
  if (enumerate == nullptr) return LINEERR_OPERATIONUNAVAIL;
  DWORD lines = 0, phones = 0;
  LONG result = enumerate(options_.permanentProviderId, &lines, &phones, ProviderHandle(), &HostCallbacks::LineCreate,
                          &HostCallbacks::PhoneCreate);
  Trace("TSPI_providerEnumDevices -> " + ResultName(result) + ", " + std::to_string(lines) + " lines, " +
        std::to_string(phones) + " phones");
  // The counts are taken over only on success, so a failed enumeration adds no lines.
  if (result != 0) return result;
  numLines_ = lines;
  numPhones_ = phones;
  // Device ids run on from the base: with base 10 and 3 lines they are 10, 11 and 12, and
  // nextDeviceId_ becomes 13.
  for (DWORD i = 0; i < lines; ++i) {
    handles_.AddLine(options_.lineDeviceIdBase + i);
    rules_.DeviceKnown(options_.lineDeviceIdBase + i);
  }
  nextDeviceId_ = options_.lineDeviceIdBase + lines;
  return 0;
}

LONG Host::Initialize() {
  auto* init = TAPIHOST_HOST_EXPORT(TSPI_providerInit);
  if (init == nullptr) return LINEERR_OPERATIONUNAVAIL;
  DWORD tspiOptions = 0;
  LONG result = init(version_, options_.permanentProviderId, options_.lineDeviceIdBase, options_.phoneDeviceIdBase,
                     numLines_, numPhones_, &HostCallbacks::Completion, &tspiOptions);
  Trace("TSPI_providerInit -> " + ResultName(result) + ", options " + Hex(tspiOptions, 1));
  // Shutdown reads this: a provider whose init failed gets no TSPI_providerShutdown.
  initialized_ = result == 0;
  return result;
}

// As NegotiateProvider, but for one line; the version goes into its table entry, where VersionOf
// finds it. After a failure the entry keeps what it had.
LONG Host::NegotiateLine(DWORD deviceId) {
  auto* negotiate = TAPIHOST_HOST_EXPORT(TSPI_lineNegotiateTSPIVersion);
  if (negotiate == nullptr) return LINEERR_OPERATIONUNAVAIL;
  DWORD version = 0;
  LONG result = negotiate(deviceId, options_.lowVersion, options_.highVersion, &version);
  std::string call = "TSPI_lineNegotiateTSPIVersion(" + Dev(deviceId) + ")";
  Trace(call + " -> " + ResultName(result) + ", version " + Hex(version));
  if (result == 0) {
    rules_.Negotiated(call, options_.lowVersion, options_.highVersion, version);
    handles_.SetVersion(deviceId, version);
  }
  return result;
}

// Runs once; later calls, such as the one from Unload, return 0. Lines are closed first, while the
// provider is still initialised, and the worker is stopped before the provider is shut down. The
// result is that of TSPI_providerShutdown alone: failures to close a line are only traced.
LONG Host::Shutdown() {
  if (shutDown_ || !module_) return 0;
  // Set before the work starts, so a call made while it is under way returns at once.
  shutDown_ = true;
  for (const LineEntry& line : handles_.Lines())
    if (line.open) CloseLine(line.deviceId);
  // LINE_CREATE answers already queued still go out; none after this.
  worker_->Stop();
  LONG result = 0;
  if (initialized_) {
    auto* shutdown = TAPIHOST_HOST_EXPORT(TSPI_providerShutdown);
    result = shutdown ? shutdown(version_, options_.permanentProviderId) : LINEERR_OPERATIONUNAVAIL;
    Trace("TSPI_providerShutdown -> " + ResultName(result));
  }
  // Reported even when there was no provider shutdown to call, so the rule checks are finished
  // after a failed start too.
  rules_.ShutdownReturned();
  rules_.Finish();
  return result;
}

// The worker goes before the module, so no job can outlive the provider's code. The callbacks are
// detached last, so that they still have a host while the library is being released.
void Host::Unload() {
  if (!module_) return;
  Shutdown();
  worker_.reset();
  module_.reset();
  HostCallbacks::Detach(this);
}

// ---- structures ----------------------------------------------------------------------------

LONG Host::FetchStructure(const std::string& call, StructKind kind, DWORD version, VarBuffer& buffer,
                          const std::function<LONG(void*)>& fill) {
  // Begins with the fixed part and grows to what the provider asks for. If the fixed size is 200
  // and dwNeededSize comes back as 500, the second fetch offers 500; needed <= size then holds,
  // and the loop ends.
  DWORD size = FixedSize(kind, version);
  LONG result = 0;
  for (int fetch = 1;; ++fetch) {
    // Each fetch starts from a reset buffer, so NeededSize reads what this call left there and not
    // an earlier answer.
    buffer.Reset(size);
    result = fill(buffer.data());
    DWORD needed = buffer.NeededSize();
    // A provider that calls the buffer too small yet needs no more than it got contradicts itself.
    // Without this branch the test below would end the loop with no broken rule recorded.
    if (result == LINEERR_STRUCTURETOOSMALL && needed <= size) {
      rules_.Structure(call, {"LINEERR_STRUCTURETOOSMALL with dwNeededSize " + std::to_string(needed) +
                              " within dwTotalSize " + std::to_string(size)});
      return result;
    }
    // A result of 0 with a larger dwNeededSize is fetched again as well: the call worked, but not
    // everything fitted. Other errors end the loop at once.
    if ((result != 0 && result != LINEERR_STRUCTURETOOSMALL) || needed <= size) break;
    // Ends a request above 1048576 bytes, or one still growing after the fourth fetch. The
    // provider's last result is returned as it is, so it may be 0 although the buffer lacks the
    // part that did not fit.
    if (needed > kLargestStructure || fetch == kMaxFetches) {
      rules_.Structure(call, {"dwNeededSize " + std::to_string(needed) + " after " + std::to_string(fetch) +
                              " calls (last dwTotalSize " + std::to_string(size) + ")"});
      return result;
    }
    size = needed;
  }
  // Only a successful answer has contents worth checking.
  if (result == 0) rules_.Structure(call, CheckStructure(kind, buffer.data(), buffer.size(), version));
  return result;
}

// ---- line functions ------------------------------------------------------------------------

std::optional<LineEntry> Host::OpenLineEntry(DWORD deviceId, const char* function) const {
  // Gives a copy of the entry, or nullopt for a line that is unknown or not open; the trace then
  // names the function that wanted it.
  auto line = handles_.Line(deviceId);
  if (line && line->open) return line;
  Trace(std::string(function) + ": line " + std::to_string(deviceId) + " is not open");
  return std::nullopt;
}

LONG Host::GetDevCaps(DWORD deviceId, VarBuffer& caps) {
  auto* get = TAPIHOST_HOST_EXPORT(TSPI_lineGetDevCaps);
  if (get == nullptr) return LINEERR_OPERATIONUNAVAIL;
  // Read once, so that the structure's size, its check and the provider call all go by the same
  // version.
  DWORD version = VersionOf(deviceId);
  std::string call = "TSPI_lineGetDevCaps(" + Dev(deviceId) + ")";
  LONG result = FetchStructure(call, StructKind::LineDevCaps, version, caps, [&](void* buffer) {
    return get(deviceId, version, 0, static_cast<LPLINEDEVCAPS>(buffer));
  });
  Trace(call + " -> " + ResultName(result));
  return result;
}

LONG Host::GetAddressCaps(DWORD deviceId, DWORD addressId, VarBuffer& caps) {
  auto* get = TAPIHOST_HOST_EXPORT(TSPI_lineGetAddressCaps);
  if (get == nullptr) return LINEERR_OPERATIONUNAVAIL;
  DWORD version = VersionOf(deviceId);
  std::string call = "TSPI_lineGetAddressCaps(" + Dev(deviceId) + ", " + std::to_string(addressId) + ")";
  LONG result = FetchStructure(call, StructKind::LineAddressCaps, version, caps, [&](void* buffer) {
    return get(deviceId, addressId, version, 0, static_cast<LPLINEADDRESSCAPS>(buffer));
  });
  Trace(call + " -> " + ResultName(result));
  return result;
}

// The token is made and announced to the rules before the provider is called, because events may
// carry it before TSPI_lineOpen has returned. A failed open still uses up its token, and the line
// is not marked open.
LONG Host::OpenLine(DWORD deviceId) {
  auto* open = TAPIHOST_HOST_EXPORT(TSPI_lineOpen);
  if (open == nullptr) return LINEERR_OPERATIONUNAVAIL;
  HTAPILINE htLine = handles_.NewLineHandle(deviceId);
  rules_.LineOpening(htLine);
  HDRVLINE hdLine = nullptr;
  LONG result = open(deviceId, htLine, &hdLine, VersionOf(deviceId), &HostCallbacks::LineEvent);
  // Told about failure too, so that the opening announced above does not stay pending.
  rules_.LineOpened(htLine, result == 0);
  if (result == 0) handles_.LineOpened(deviceId, hdLine);
  Trace("TSPI_lineOpen(" + Dev(deviceId) + ") -> " + ResultName(result));
  return result;
}

// A missing export and a line that is not open give the same code, and the provider is not called
// in either case.
LONG Host::CloseLine(DWORD deviceId) {
  auto* close = TAPIHOST_HOST_EXPORT(TSPI_lineClose);
  auto line = OpenLineEntry(deviceId, "TSPI_lineClose");
  if (close == nullptr || !line) return LINEERR_OPERATIONUNAVAIL;
  // The rules hear of the closing before the call and of its end after it, so events sent in
  // between fall inside the two marks. line is a copy, so its handles stay usable throughout.
  rules_.LineClosing(line->htLine);
  LONG result = close(line->hdLine);
  // Whatever the provider answers, TAPI has let the line go.
  rules_.LineClosed(line->htLine);
  handles_.LineClosed(deviceId);
  Trace("TSPI_lineClose(" + Dev(deviceId) + ") -> " + ResultName(result));
  return result;
}

LONG Host::GetLineDevStatus(DWORD deviceId, VarBuffer& status) {
  // The status is asked for by the provider's own line handle, so unlike the capabilities it needs
  // an open line.
  auto* get = TAPIHOST_HOST_EXPORT(TSPI_lineGetLineDevStatus);
  auto line = OpenLineEntry(deviceId, "TSPI_lineGetLineDevStatus");
  if (get == nullptr || !line) return LINEERR_OPERATIONUNAVAIL;
  std::string call = "TSPI_lineGetLineDevStatus(" + Dev(deviceId) + ")";
  LONG result = FetchStructure(call, StructKind::LineDevStatus, VersionOf(deviceId), status, [&](void* buffer) {
    return get(line->hdLine, static_cast<LPLINEDEVSTATUS>(buffer));
  });
  Trace(call + " -> " + ResultName(result));
  return result;
}

LONG Host::GetID(DWORD deviceId, DWORD addressId, HDRVCALL hdCall, DWORD select, const std::u16string& deviceClass,
                 VarBuffer& id) {
  auto* get = TAPIHOST_HOST_EXPORT(TSPI_lineGetID);
  if (get == nullptr) return LINEERR_OPERATIONUNAVAIL;
  // The line need not be open here: without one the provider gets a null line handle, and
  // addressId, hdCall and select go through as given.
  auto line = handles_.Line(deviceId);
  HDRVLINE hdLine = line ? line->hdLine : nullptr;
  std::string call = "TSPI_lineGetID(" + Dev(deviceId) + ", select " + Hex(select, 1) + ")";
  LONG result = FetchStructure(call, StructKind::VarString, VersionOf(deviceId), id, [&](void* buffer) {
    return get(hdLine, addressId, hdCall, select, static_cast<LPVARSTRING>(buffer), deviceClass.c_str(), nullptr);
  });
  Trace(call + " -> " + ResultName(result));
  return result;
}

// Needs no line and no version. The provider works directly in the caller's buffer, with none of
// the growing and checking that FetchStructure does, so params must hold size bytes for the whole
// call.
LONG Host::GenericDialogData(DWORD_PTR objectId, DWORD objectType, void* params, DWORD size) {
  auto* generic = TAPIHOST_HOST_EXPORT(TSPI_providerGenericDialogData);
  if (generic == nullptr) return LINEERR_OPERATIONUNAVAIL;
  LONG result = generic(objectId, objectType, params, size);
  Trace("TSPI_providerGenericDialogData(" + Hex(objectId, 1) + ", " + std::to_string(objectType) + ") -> " +
        ResultName(result));
  return result;
}

}  // namespace tapihost
