// CTSPIConnection: the common base of everything that owns a request queue: lines, phones
// and the provider's internal connections.
//
// A connection has a TAPI device id, the device classes it answers in lineGetID, TSPI and
// extension version negotiation, and a first-in, first-out queue of asynchronous requests of
// which only the head runs. The head is handed to the handler its connection class registered
// for the request's type (a handler table, turned into the class's handler map on the first
// Init); the handler moves it through its states and completes it with CompleteRequest, which
// tells the line, address and call, wakes waiters, reports to TAPI through the device and
// starts the next request.
//
// Every queue operation takes the object lock (the one process-wide lock, baseobj.h) and
// releases it before calling out to the device, TAPI or the next handler.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "baseobj.h"
#include "devclass.h"
#include "platform/tspi.h"
#include "request.h"

class CTSPIDevice;
class CTSPIConnection;

// A request handler: a member operation of the connection's class taking (request, data) and
// returning true when it consumed the data.
using TSPIREQHANDLER = bool (CTSPIConnection::*)(CTSPIRequest* pRequest, LPCVOID lpData);

// One row of a connection class's handler table; a row of type 0 ends the table.
struct TSPIREQUESTMAPENTRY {
  DWORD dwRequestType;
  TSPIREQHANDLER pfnHandler;  // null: the request succeeds as soon as it runs
};

// The class's handler map, shared by all its connections: request type to handler.
using TSPIREQUESTMAP = std::map<DWORD, TSPIREQHANDLER>;

// Handler table rows: TSPI_REQUEST_HANDLER(REQUEST_MAKECALL, CMyLine::OnMakeCall).
#define TSPI_REQUEST_HANDLER(type, memberFn) \
  TSPIREQUESTMAPENTRY { (type), static_cast<TSPIREQHANDLER>(&memberFn) }
#define TSPI_REQUEST_NO_HANDLER(type) \
  TSPIREQUESTMAPENTRY { (type), nullptr }
#define TSPI_REQUEST_END() \
  TSPIREQUESTMAPENTRY { 0, nullptr }

// The device extension a connection offers: the range of versions, the selected one (0 = none)
// and the 16-byte extension id.
struct TSPIEXTVERSIONINFO {
  DWORD dwMinVersion = 0;
  DWORD dwSelectedVersion = 0;
  DWORD dwMaxVersion = 0;
  DWORD dwExtensionID[4] = {};
};

class CTSPIConnection : public CTSPIBaseObject {
 public:
  // A vector: it holds no memory while empty, as nearly every line's queue is; queues stay short.
  using RequestQueue = std::vector<CTSPIRequest*>;
  // Connection flag: a line removed at run time and closed.
  static constexpr DWORD FLAG_DELETED = 0x1;

  CTSPIConnection();
  CTSPIConnection(const CTSPIConnection&) = delete;
  CTSPIConnection& operator=(const CTSPIConnection&) = delete;

  // ---- overridable operations, in the order the derived classes extend them ----
  std::u16string Dump() const override;
  // Inserts at `position`: 0 at the head, -1 (or past the end) at the tail, else before the
  // request at that index. True when the request became the head and must be started.
  virtual bool AddRequestAt(CTSPIRequest* pRequest, int position);
  virtual DWORD GetPermanentDeviceID() const;
  virtual LONG WaitForRequest(CTSPIRequest* pRequest, DWORD dwMilliseconds);
  // The head or null; with fAddRef the caller receives a reference.
  virtual CTSPIRequest* GetCurrentRequest(bool fAddRef = false) const;
  virtual bool OpenDevice();
  virtual bool CloseDevice();
  // Runs the head request; lpData carries a device event to its handler (null only runs it).
  virtual bool ReceiveData(LPCVOID lpData = nullptr);
  virtual bool DispatchRequest(CTSPIRequest* pRequest, LPCVOID lpData);
  // Data that no request consumed.
  virtual bool UnsolicitedEvent(LPCVOID lpData);
  virtual LONG NegotiateVersion(DWORD dwLowVersion, DWORD dwHighVersion, DWORD& dwVersion);
  virtual LONG NegotiateExtVersion(DWORD dwTSPIVersion, DWORD dwLowVersion, DWORD dwHighVersion,
                                   DWORD& dwExtVersion);
  virtual LONG SelectExtVersion(DWORD dwExtVersion);
  // Copies the four words of the extension id (zeros without an extension).
  virtual LONG GetExtensionID(LPDWORD lpExtensionID);
  virtual LONG GetIcon(LPCWSTR pszDevClass, LPHICON lphIcon);
  virtual LONG GetID(LPCWSTR pszDevClass, LPVARSTRING lpDeviceID, HANDLE hTargetProcess);
  virtual void Init(CTSPIDevice* pDevice, DWORD dwDeviceID);
  // Asks the device whether to queue the request and where (it may change the position).
  virtual bool OnNewRequest(CTSPIRequest* pRequest, int* pnPosition);
  // Tells the device that a request leaves the queue before it completes.
  virtual void OnCancelRequest(CTSPIRequest* pRequest);
  // The connection's own reaction to a completed request.
  virtual void OnRequestComplete(CTSPIRequest* pRequest, LONG lResult);
  virtual bool IsMatchingRequest(CTSPIRequest* pRequest, CTSPICallAppearance* pCall, DWORD dwRequestType,
                                 bool fOnlyNotStarted);
  virtual void OnTimer();
  virtual void SetDeviceID(DWORD dwDeviceID);
  // The class's handler table (ended by a row of type 0), or null.
  virtual const TSPIREQUESTMAPENTRY* GetRequestMap() const;
  // The class's handler map, or null for a class without handlers.
  virtual TSPIREQUESTMAP* GetHandlerMap() const;

  // ---- identity ----
  DWORD GetDeviceID() const { return m_dwDeviceID; }
  const std::u16string& GetName() const { return m_strName; }
  void SetName(std::u16string_view name) { m_strName = name; }
  DWORD GetFlags() const { return m_dwFlags; }
  CTSPIDevice* GetDeviceInfo() const { return m_pDevice; }
  DWORD GetNegotiatedVersion() const { return m_dwNegotiatedVersion; }
  bool IsLineDevice() const;
  bool IsPhoneDevice() const;

  // ---- extension versions ----
  // Offers the versions between the two given (in any order) under the extension id.
  void SetExtVersionInfo(DWORD dwVersionA, DWORD dwVersionB, DWORD dwExtId0, DWORD dwExtId1, DWORD dwExtId2,
                         DWORD dwExtId3);

  // ---- device classes (lineGetID) ----
  void AddDeviceClass(LPCWSTR pszClass, DWORD dwStringFormat, LPCVOID lpData, DWORD dwSize,
                      HANDLE hHandle = INVALID_HANDLE_VALUE);
  // The text with its terminator. A format of -1 takes the capability structure's format.
  void AddDeviceClassString(LPCWSTR pszClass, LPCWSTR pszText, DWORD dwStringFormat = static_cast<DWORD>(-1));
  void AddDeviceClassDWord(LPCWSTR pszClass, DWORD dwValue);
  DeviceClassEntry* GetDeviceClass(LPCWSTR pszClass);
  // The whole list, in name order; read it under the object lock, which every change takes.
  const DeviceClassList& GetDeviceClasses() const { return m_arrDeviceClass; }

  // ---- request queue ----
  // Queues a new request (the creator's reference passes to the queue) and starts it when it
  // is the head. False for a null request or one the device refused (it is then released).
  bool AddAsynchRequest(CTSPIRequest* pRequest);
  // The request at `index` or null; a request fetched this way that has not started enters
  // REQSTATE_INITIAL.
  CTSPIRequest* GetRequest(int index, bool fAddRef = false);
  int GetRequestCount() const;
  // The first queued request of that call (any when null) and type (any for REQUEST_ALL).
  CTSPIRequest* FindRequest(CTSPICallAppearance* pCall, DWORD dwRequestType = REQUEST_ALL) const;
  // The first queued request of that call (any when null) and type that has no result yet.
  CTSPIRequest* FindUnfinishedRequest(CTSPICallAppearance* pCall, DWORD dwRequestType) const;
  // Erases the request from the queue; drops no reference.
  void RemoveRequest(CTSPIRequest* pRequest);
  // The one road by which requests finish (see the class comment). A second completion of a
  // request does nothing. Without fRemove the request stays queued with its result stored.
  void CompleteRequest(CTSPIRequest* pRequest, LONG lResult, bool fTellTapi = true, bool fRemove = true);
  // CompleteRequest on the head; false when the queue is empty.
  bool CompleteCurrentRequest(LONG lResult, bool fTellTapi = true, bool fRemove = true);
  // Cancels every matching queued request but pKeep: TAPI learns lResult for those it was not
  // told of, then each completes with it. No next request is started.
  void RemovePendingRequests(CTSPICallAppearance* pCall = nullptr, DWORD dwRequestType = REQUEST_ALL,
                             LONG lResult = LINEERR_OPERATIONFAILED, bool fOnlyNotStarted = false,
                             CTSPIRequest* pKeep = nullptr);
  // Waits until no queued request of that call (any when null) and type is left.
  void WaitForAllRequests(CTSPICallAppearance* pCall = nullptr, DWORD dwRequestType = REQUEST_ALL);

 protected:
  // Queued requests still hold the queue's reference; it is released here.
  ~CTSPIConnection() override;
  void SetFlags(DWORD dwFlags) { m_dwFlags = dwFlags; }
  void SetNegotiatedVersion(DWORD dwVersion) { m_dwNegotiatedVersion = dwVersion; }

 private:
  // The string format of the line's or phone's capability structure (AddDeviceClassString).
  DWORD DefaultStringFormat() const;
  void FillHandlerMap();
  // Where a new request goes: a drop overtakes the requests that have not started yet.
  int InitialPosition(const CTSPIRequest* pRequest) const;
  // The first queued request of that call and type that `pred` accepts, or null.
  template <class Predicate>
  CTSPIRequest* FindRequestIf(CTSPICallAppearance* pCall, DWORD dwRequestType, Predicate pred) const;
  // The first request of the queue (but pKeep) that IsMatchingRequest accepts, or null.
  CTSPIRequest* FindMatchingRequest(CTSPICallAppearance* pCall, DWORD dwRequestType, bool fOnlyNotStarted,
                                    const CTSPIRequest* pKeep);
  LONG OperationFailedCode() const;
  void ReportToTapi(CTSPIRequest* pRequest, LONG lResult);
  // IsMatchingRequest's rules for a request that names the call as its consultation,
  // conference or original call (only some request types do).
  static bool MatchesCallInOtherRole(CTSPIRequest* pRequest, CTSPICallAppearance* pCall);

  CTSPIDevice* m_pDevice = nullptr;
  std::u16string m_strName;
  DWORD m_dwDeviceID = static_cast<DWORD>(-1);
  DWORD m_dwFlags = 0;
  DWORD m_dwNegotiatedVersion = 0;
  std::unique_ptr<TSPIEXTVERSIONINFO> m_pExtVerInfo;
  RequestQueue m_lstAsynchRequests;
  DeviceClassList m_arrDeviceClass;
};
