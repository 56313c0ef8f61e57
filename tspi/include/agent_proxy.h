// The agent proxy: a companion process hands the provider agent requests (groups, states,
// activities, agent-specific data) over two shared sections, and hears back the answers, the
// agent events of the lines and the announcement of every agent-capable line.
//
// Each section holds an 8-byte header (bytes in use, header included; readers attached) and then
// records packed one after the other. Every record starts with a 28-byte header of 32-bit words
// (AcdRecord). A semaphore per section serialises every process that touches it; an event per
// section tells its readers that records wait. A record addressed to every provider stays until
// each attached reader has read it, once.
//
// Nothing read from a section is trusted: record sizes and the structures inside a request are
// checked against the section and the record before use.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/shared_memory.h"
#include "platform/tspi.h"

class CTSPIDevice;
class CTSPILineConnection;
class CTSPIRequest;

// ---- records ------------------------------------------------------------------------------------
constexpr DWORD ACDTYPE_REQUEST = 1;   // from the companion: an agent operation
constexpr DWORD ACDTYPE_RESPONSE = 2;  // the request sent back with its result
constexpr DWORD ACDTYPE_EVENT = 3;     // LINE_AGENTSTATUS or LINE_AGENTSPECIFIC of a line
constexpr DWORD ACDTYPE_OPEN = 4;      // a line's announcement, or the companion's hello
constexpr DWORD ACD_ALL_PROVIDERS = 0xFFFFFFFF;

constexpr DWORD ACD_SIZE = 0;
constexpr DWORD ACD_READCOUNT = 4;
constexpr DWORD ACD_PROVIDERID = 8;
constexpr DWORD ACD_TYPE = 12;
constexpr DWORD ACD_LINEDEVICEID = 16;
constexpr DWORD ACD_RESERVED = 20;  // the readers that took a record addressed to every provider
constexpr DWORD ACD_RESULT = 24;
constexpr DWORD ACD_HEADER_SIZE = 28;

constexpr DWORD ACDOPEN_FEATURES = 28;
constexpr DWORD ACDOPEN_SIZE = 36;
constexpr DWORD ACDEVENT_MESSAGE = 28;
constexpr DWORD ACDEVENT_PARAM1 = 32;
constexpr DWORD ACDEVENT_SIZE = 48;
constexpr DWORD ACDREQ_OPERATION = 52;  // LINEPROXYREQUEST_SETAGENTGROUP .. _GETAGENTGROUPLIST
constexpr DWORD ACDREQ_ADDRESSID = 56;
constexpr DWORD ACDREQ_PARAM1 = 60;  // the first parameter, or the TAPI structure
constexpr DWORD ACDREQ_PARAM2 = 64;
constexpr DWORD ACDREQ_DATA = 68;  // lineAgentSpecific's parameter block

// The channel's names and section sizes as the companion knows them: the provider reads
// "QXAProx_Out" and writes "QXAProx_In".
inline constexpr std::u16string_view AGENTPROXY_INBOUND = u"QXAProx_Out";
inline constexpr std::u16string_view AGENTPROXY_OUTBOUND = u"QXAProx_In";
constexpr DWORD AGENTPROXY_SECTION_SIZE = 0x400000;

// One record, owned: a copy of what a section held, or one to be written.
class AcdRecord {
 public:
  // dwSize zero bytes (at least the header) with the size word set.
  explicit AcdRecord(DWORD dwSize);
  AcdRecord(const BYTE* lpData, DWORD dwSize);

  DWORD Size() const { return m_dwSize; }
  BYTE* Data() { return reinterpret_cast<BYTE*>(m_words.data()); }
  const BYTE* Data() const { return reinterpret_cast<const BYTE*>(m_words.data()); }
  // The word at that offset; 0 when it is not wholly inside the record.
  DWORD Get(DWORD dwOffset) const;
  void Set(DWORD dwOffset, DWORD dwValue);

 private:
  std::vector<uint32_t> m_words;  // whole words keep the structures inside aligned
  DWORD m_dwSize;
};

// ---- the channel --------------------------------------------------------------------------------
class AgentProxyChannel {
 public:
  AgentProxyChannel() = default;
  ~AgentProxyChannel() { Close(); }
  AgentProxyChannel(const AgentProxyChannel&) = delete;
  AgentProxyChannel& operator=(const AgentProxyChannel&) = delete;

  // Creates or opens the two sections with their semaphores ("s") and events ("e") and attaches
  // as a reader of the inbound one. True when already open.
  bool Open(std::u16string_view inName, DWORD dwInSize, std::u16string_view outName, DWORD dwOutSize);
  // Appends the record to the outbound section and signals it; false when the record is empty,
  // nobody reads the section, or the record does not fit.
  bool Write(AcdRecord& record);
  // Waits for records (or the shut-down event, or dwMaxWait ms) and takes at most one that is
  // for this provider. False only at shut-down. A pass that found nothing for this reader waits
  // for the next signal rather than looking again at what it has seen.
  bool Read(DWORD dwProviderID, std::unique_ptr<AcdRecord>& record, HANDLE hevtShutdown,
            DWORD dwMaxWait = INFINITE);
  // Detaches and releases everything; the named objects stay for the companion.
  void Close();
  // Wakes a waiting Read so that it looks at its shut-down event at once.
  void Interrupt();
  bool IsOpen() const { return m_fOpen; }
  // Passes made over the inbound section (tests watch that a reader does not spin).
  unsigned ScanCount() const { return m_nScans.load(); }

 private:
  struct Side {
    std::unique_ptr<SharedSection> section;
    std::unique_ptr<SharedSemaphore> semaphore;
    std::unique_ptr<SharedEvent> event;
  };
  static bool OpenSide(Side& side, std::u16string_view name, DWORD dwSize);
  bool Attach();
  std::unique_ptr<AcdRecord> TakeRecord(DWORD dwProviderID);
  enum class DataWait { Data, TimedOut, Shutdown };
  DataWait WaitForData(HANDLE hevtShutdown, DWORD dwMaxWait);

  Side m_in;
  Side m_out;
  std::unique_ptr<SharedSection> m_readerSlots;  // one bit per reader attached to the inbound section
  DWORD m_dwReaderBit = 0;
  uint32_t m_dwSeenGeneration = SharedEvent::kAnyGeneration;
  bool m_fOpen = false;
  std::atomic<unsigned> m_nScans{0};
};

// ---- the device's side ------------------------------------------------------------------------
// One per device: the channel (opened by the first agent-capable line), the thread that carries
// out the companion's requests, and the request records whose answers wait for their request to
// complete.
class CAgentProxy {
 public:
  CAgentProxy(CTSPIDevice& device, HANDLE hevtShutdown);
  ~CAgentProxy();
  CAgentProxy(const CAgentProxy&) = delete;
  CAgentProxy& operator=(const CAgentProxy&) = delete;

  // Announces a line whose addresses have agent features, opening the channel and starting the
  // thread the first time.
  void Announce(CTSPILineConnection* pLine);
  void SendEvent(CTSPILineConnection* pLine, DWORD dwMsg, DWORD dwParam1, DWORD dwParam2, DWORD dwParam3);
  // A completed agent request made for the companion: the answer goes to the companion. False
  // when the request is not one of the proxy's.
  bool OnRequestComplete(LONG lResult, CTSPIRequest* pRequest);
  // Sends the record back with its result (type 2).
  void Respond(AcdRecord& record, LONG lResult);
  // Wakes the thread (the device's shut-down event is set) and waits for it to end.
  void Stop();
  bool IsRunning() const;

 private:
  static DWORD ThreadProc(LPVOID pParam);
  void Run(std::shared_ptr<AgentProxyChannel> pChannel);
  void Dispatch(std::unique_ptr<AcdRecord> pRecord);
  void Execute(std::unique_ptr<AcdRecord> pRecord);
  void ReannounceLines();
  bool EnsureChannel();
  std::shared_ptr<AgentProxyChannel> Channel() const;
  // The request id a request record is known by while it waits; never 0 and never a TAPI error.
  DRV_REQUESTID AddPending(std::unique_ptr<AcdRecord> pRecord, AcdRecord*& pStored);
  std::unique_ptr<AcdRecord> TakePending(DRV_REQUESTID dwRequestID);

  CTSPIDevice& m_device;
  HANDLE m_hevtShutdown;
  mutable std::mutex m_mutex;
  std::shared_ptr<AgentProxyChannel> m_pChannel;  // m_mutex
  HANDLE m_htThread = nullptr;                    // m_mutex
  std::map<DRV_REQUESTID, std::unique_ptr<AcdRecord>> m_mapPending;  // m_mutex
  DRV_REQUESTID m_dwNextRequestID;                                   // m_mutex
};
