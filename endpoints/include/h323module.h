// The host interface of the virtual H.323 endpoints.
//
// The host (the provider's device, the endpoint test console) derives from h323module, starts the
// endpoints once with the PBX account, the PBX address and the text of "config.xml", stops them
// once, and receives every trace line the endpoints write: the host started last in the process
// is the process's trace host.
//
// This build carries no endpoint client: starting makes the host the trace host and reports,
// through trace, that virtual endpoints are not available; nothing is created and nothing talks
// to the PBX. Stopping then has nothing to tear down.
#pragma once

#include "platform/types.h"

class PBX;
class h323client;

class h323module {
 public:
  // Trace level of the line that reports missing endpoints (configuration errors).
  static constexpr DWORD kTraceConfigErrors = 0x800000;

  h323module() = default;
  h323module(const h323module&) = delete;
  h323module& operator=(const h323module&) = delete;
  // A host that goes away stops being the trace host.
  virtual ~h323module();

  // With an HTTP user: starts the endpoints (the other texts: the account's password, the PBX
  // user of the endpoints' session, the PBX host and port, the application text, the XML text).
  // With a null HTTP user: stops them; the other arguments are then ignored.
  void startH323(LPCWSTR pszHttpUser, LPCWSTR pszHttpPassword, LPCWSTR pszSoapUser, LPCWSTR pszHost, int nPort,
                 LPCWSTR pszApplication, LPCSTR pszXml);

  // One trace line; "%s" takes a wide text and "%S" a narrow one. Called from any thread of the
  // endpoints, so it must be safe for concurrent use.
  virtual void trace(DWORD dwMask, LPCWSTR pszFormat, ...) = 0;

  // The process's trace host, or null; endpoint code traces through it.
  static h323module* TraceHost();

  // The running client and the endpoints' PBX object; both null while stopped.
  h323client* Client() const { return m_pClient; }
  PBX* EndpointPBX() const { return m_pPBX; }

 private:
  h323client* m_pClient = nullptr;
  PBX* m_pPBX = nullptr;
};
