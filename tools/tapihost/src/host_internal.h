// What the host's files share: the procedures handed to the provider and the typed lookup of
// its exports.
#pragma once

#include <atomic>

#include "tapihost/host.h"

namespace tapihost {

struct HostCallbacks {
  // false when another host is attached.
  static bool Attach(Host* host);
  static void Detach(Host* host);

  static void CALLBACK Completion(DRV_REQUESTID requestId, LONG result);
  static void CALLBACK LineEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR p1, DWORD_PTR p2,
                                 DWORD_PTR p3);
  static void CALLBACK LineCreate(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR p1, DWORD_PTR p2,
                                  DWORD_PTR p3);
  static void CALLBACK PhoneCreate(HTAPIPHONE htPhone, DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3);

  static std::atomic<Host*> active;
};

template <class Fn>
Fn* Host::Export(const char* name) const {
  Fn* fn = module_ ? module_->Find<Fn>(name) : nullptr;
  if (fn == nullptr) Trace(std::string(name) + " is not exported");
  return fn;
}

// The export of the loaded provider named like the prototype `fn`, typed by it.
#define TAPIHOST_HOST_EXPORT(fn) Export<decltype(fn)>(#fn)

}  // namespace tapihost
