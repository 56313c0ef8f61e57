// CTSPLine: the user's call diversions shown as address 0's forwarding (read at status updates)
// and changed by lineForward, both through the PBX's Admin commands.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "address.h"
#include "device_tsp.h"
#include "forwardlist.h"
#include "line_admin.h"
#include "line_forward_cd.h"
#include "line_requests.h"
#include "line_tsp.h"
#include "objlock.h"
#include "platform/text.h"
#include "request.h"
#include "rt_line.h"
#include "tracelog.h"
#include "xml_encode_buf.h"

namespace {

// What GetTrunkPrefix gives when the device knows no trunk: no number compares equal to it.
constexpr char kNoTrunk[] = "*****";
constexpr uint16_t kNoEntry = xml_io::kNone;

std::u16string Wide(std::string_view utf8) { return platform::Utf8ToWide(utf8); }

// One forwarding the address shows.
struct Forwarding {
  DWORD dwMode;
  std::string caller;
  std::string destination;
};

// The user element of a "show user" reply, read from the reply's one decode.
class ShowUserReply {
 public:
  ShowUserReply() = default;
  ShowUserReply(const ShowUserReply&) = delete;
  ShowUserReply& operator=(const ShowUserReply&) = delete;

  lineadmin::AdminReply& Reply() { return m_reply; }

  // The reply is the user's own (its guid is the line's); traced when not.
  bool Parse(const CTSPLine& line, const std::u16string& cn) {
    const xml_io& tree = m_reply.Tree();
    const uint16_t show = m_reply.Decoded() ? tree.get_tag(kNoEntry, "show") : kNoEntry;
    m_user = show != kNoEntry ? tree.get_tag(show, "user") : kNoEntry;
    if (m_user == kNoEntry) {
      DebugTrace(TRC_ERRORS, u"failed parse show user for cn=%s: %s", cn, lineadmin::Shown(m_reply.Text()));
      return false;
    }
    const char* guid = tree.get_attrib(m_user, "guid");
    const std::u16string replyGuid = Wide(guid != nullptr ? guid : "");
    if (replyGuid != line.GetGuid()) {
      DebugTrace(TRC_ERRORS, u"cn=%s yields guid %s not %s - not retrieving diversion", cn, replyGuid, line.GetGuid());
      return false;
    }
    return true;
  }
  const xml_io& Tree() const { return m_reply.Tree(); }
  uint16_t User() const { return m_user; }

 private:
  lineadmin::AdminReply m_reply;
  uint16_t m_user = kNoEntry;
};

// "<verb><user cn="...">...</user></verb>": the user element to put cd elements into.
class UserCommand {
 public:
  UserCommand(const char* verb, std::string_view cn) {
    const uint16_t root = m_tree.add_tag(kNoEntry, verb);
    m_user = root != kNoEntry ? m_tree.add_tag(root, "user") : kNoEntry;
    if (m_user != kNoEntry && m_tree.add_attrib(m_user, "cn", m_tree.copy(cn)) == kNoEntry) m_user = kNoEntry;
  }
  xmlEncodeBuf& Tree() { return m_tree; }
  uint16_t User() const { return m_user; }
  std::optional<std::string> Text() const {
    return m_user != kNoEntry ? std::optional<std::string>(m_tree.encode()) : std::nullopt;
  }

 private:
  xmlEncodeBuf m_tree;
  uint16_t m_user = kNoEntry;
};

// A change went to the PBX: the next read must ask it again.
void ForgetShowUser(CTSPLine& line) {
  CObjectLockGuard lock(line);
  line.ShowUserCache().clear();
}

// Address 0 shows exactly these forwardings; TAPI hears of it when it had or has any.
void ShowForwardings(CTSPLine& line, CTSPIAddressInfo& address, const std::vector<Forwarding>& found) {
  ForwardEntryList entries;
  for (const Forwarding& f : found) {
    auto* pEntry = new ForwardEntry;
    pEntry->AddRef();
    pEntry->dwForwardMode = f.dwMode;
    const std::u16string caller = Wide(f.caller);
    const std::u16string destination = Wide(f.destination);
    if (!caller.empty()) GetSP()->ParseDialableAddress(&line, &address, caller.c_str(), pEntry->arrCallerAddress);
    if (!destination.empty())
      GetSP()->ParseDialableAddress(&line, &address, destination.c_str(), pEntry->arrDestAddress);
    entries.push_back(pEntry);
  }
  const bool fHad = address.GetForwardEntryCount() > 0;
  address.ReplaceForwardEntries(std::move(entries));
  if (fHad || !found.empty()) address.OnAddressStateChange(LINEADDRESSSTATE_FORWARD);
}

// Deletes one diversion, copied as it stands from the reply. False when the PBX did not take it.
bool DeleteCd(CTSPLine& line, std::string_view cn, const xml_io& reply, uint16_t cd) {
  UserCommand del("del-attrib", cn);
  const bool fBuilt = del.User() != kNoEntry && del.Tree().add_copy(del.User(), reply, cd) != kNoEntry;
  const std::optional<std::string> command = fBuilt ? del.Text() : std::nullopt;
  std::string answer;
  const bool fSent = command && lineadmin::SendAdmin(line, *command, answer);
  DebugTrace(TRC_PROVIDER, u"    delcmd (%s) -> %s", Wide(command.value_or("")), lineadmin::Shown(answer));
  return fSent;
}

// Reads the user's diversions into address 0 (fDelete false), or deletes the usable ones of
// dwDeleteMode (0: all). False when the PBX could not be read or refused a deletion.
bool ReadOrDeleteDiversions(CTSPLine& line, bool fDelete, DWORD dwDeleteMode) {
  if (linereq::PbxOf(line) == nullptr) {
    DebugTrace(TRC_ERRORS, u"cannot get PBX forwarding status: no pbx");
    return false;
  }
  CTSPIAddressInfo* pAddress = line.GetAddress(0);
  if (pAddress == nullptr) return false;
  const std::u16string cn = lineadmin::CnOf(line);
  const std::optional<std::string> cnText = lineadmin::ToUtf8(cn);
  // A deletion works from what the PBX holds now, never from an older reply.
  ShowUserReply parsed;
  lineadmin::ShowUser(line, fDelete, parsed.Reply());
  const std::string& reply = parsed.Reply().Text();
  if (!cnText || reply.empty()) return false;
  if (!parsed.Parse(line, cn)) return false;

  const xml_io& tree = parsed.Tree();
  const std::string trunkPrefix = line.GetTrunkPrefix(kNoTrunk);
  std::vector<Forwarding> found;
  bool fAllDeleted = true;
  for (uint16_t index = tree.get_tag(parsed.User(), "cd"); index != kNoEntry;
       index = tree.get_next_tag(parsed.User(), "cd", index)) {
    linefwd::Cd cd;
    if (!linefwd::ReadCd(tree, index, cd)) continue;
    const bool fSpecific = linefwd::IsSpecific(cd, trunkPrefix);
    DebugTrace(TRC_PROVIDER, u"  found cd type %s -> %s(%s) from %s %s(%s): %sspecific (ep=%d, src=%d)", Wide(cd.type),
               Wide(cd.e164), Wide(cd.h323), Wide(cd.srcType), Wide(cd.srcE164), Wide(cd.srcH323),
               fSpecific ? u"" : u"un", static_cast<int>(cd.ep), static_cast<int>(cd.src));
    const linefwd::ModeAndCaller mode = linefwd::ForwardModeFromCd(cd.type, cd.srcType, cd.srcE164, trunkPrefix);
    if (!linefwd::IsUsable(cd, trunkPrefix) || mode.dwMode == 0) {
      DebugTrace(TRC_PROVIDER, u"    invalid cd ignored - not tapi compatible: %s", lineadmin::Shown(reply));
      continue;
    }
    DebugTrace(TRC_PROVIDER, u"    del=%d mode=0x%x delmode=0x%x", fDelete ? 1 : 0, mode.dwMode, dwDeleteMode);
    if (!fDelete) {
      found.push_back({mode.dwMode, mode.caller, cd.e164});
    } else if (dwDeleteMode == 0 || dwDeleteMode == mode.dwMode) {
      fAllDeleted = DeleteCd(line, *cnText, tree, index) && fAllDeleted;
      ForgetShowUser(line);
    }
  }
  if (!fDelete) ShowForwardings(line, *pAddress, found);
  return fAllDeleted;
}

// One diversion lineForward adds.
struct NewCd {
  DWORD dwMode;
  std::string destination;
  std::string caller;
};

// The diversions a lineForward request asks for (one per destination, its caller the entry's
// caller of the same position). Modes that name the callers from outside need the trunk
// prefix: without one they are left out and lResult says so.
std::vector<NewCd> RequestedDiversions(const RTForward& request, bool fHaveTrunk, LONG& lResult) {
  std::vector<NewCd> wanted;
  for (const ForwardEntry* pEntry : request.GetForwardingInfo()) {
    for (size_t j = 0; j < pEntry->arrDestAddress.size(); ++j) {
      const std::string destination = platform::WideToUtf8(pEntry->arrDestAddress[j].strNumber);
      const std::string caller =
          j < pEntry->arrCallerAddress.size() ? platform::WideToUtf8(pEntry->arrCallerAddress[j].strNumber) : "";
      const DWORD dwMode = pEntry->dwForwardMode;
      const std::u16string shownCaller = caller.empty() ? u"(null)" : Wide(caller);
      DebugTrace(TRC_PROVIDER, u"FWD(to=%s from=%s mode=0x%x)", Wide(destination), shownCaller, dwMode);
      if ((dwMode & (linefwd::kInternalModes | linefwd::kExternalModes)) != 0 && !fHaveTrunk) {
        DebugTrace(TRC_ERRORS, u"FWD(to=%s from=%s mode=0x%x) ignored due to missing trunk prefix", Wide(destination),
                   shownCaller, dwMode);
        lResult = LINEERR_OPERATIONUNAVAIL;
        continue;
      }
      wanted.push_back({dwMode, destination, caller});
    }
  }
  return wanted;
}

bool AddDiversion(CTSPLine& line, std::string_view cn, const NewCd& cd, const std::string& trunkPrefix) {
  UserCommand add("add-attrib", cn);
  const bool fBuilt = add.User() != kNoEntry &&
                      linefwd::AddCdElement(add.Tree(), add.User(), cd.dwMode, cd.destination, cd.caller, trunkPrefix);
  const std::optional<std::string> command = fBuilt ? add.Text() : std::nullopt;
  std::string answer;
  const bool fSent = command && lineadmin::SendAdmin(line, *command, answer);
  ForgetShowUser(line);
  DebugTrace(TRC_ERRORS, u"NEWCD (%s) -> %s", Wide(command.value_or("")), lineadmin::Shown(answer));
  return fSent;
}

// The diversions of every mode the request names are deleted first, then the new ones added,
// so entries of one mode do not delete each other. 0, LINEERR_OPERATIONUNAVAIL (an entry left
// out) or LINEERR_OPERATIONFAILED (the PBX did not take a command).
LONG ChangeDiversions(CTSPLine& line, const RTForward& request) {
  LONG lResult = 0;
  const std::string trunkPrefix = line.GetTrunkPrefix(kNoTrunk);
  const CTSPDevice* pDevice = line.GetTSPDevice();
  const bool fHaveTrunk = pDevice != nullptr && !pDevice->GetTrunkPrefix().empty();
  const std::vector<NewCd> wanted = RequestedDiversions(request, fHaveTrunk, lResult);
  const std::optional<std::string> cn = lineadmin::ToUtf8(lineadmin::CnOf(line));
  if (!cn) return LINEERR_OPERATIONFAILED;

  std::vector<DWORD> modes;
  for (const NewCd& cd : wanted)
    if (std::find(modes.begin(), modes.end(), cd.dwMode) == modes.end()) modes.push_back(cd.dwMode);
  if (request.GetForwardingCount() == 0) {
    DebugTrace(TRC_ERRORS, u"forward: removing all forwardings");
    modes.push_back(0);
  }
  for (const DWORD dwMode : modes)
    if (!ReadOrDeleteDiversions(line, true, dwMode)) return LINEERR_OPERATIONFAILED;
  bool fAllAdded = true;
  for (const NewCd& cd : wanted) fAllAdded = AddDiversion(line, *cn, cd, trunkPrefix) && fAllAdded;
  return fAllAdded ? lResult : LINEERR_OPERATIONFAILED;
}

}  // namespace

void CTSPLine::ReadForwardStatus(bool fDelete, DWORD dwDeleteMode) {
  if (!fDelete) {
    CObjectLockGuard lock(this);
    if (m_fForwardInProgress) return;
  }
  ReadOrDeleteDiversions(*this, fDelete, dwDeleteMode);
}

bool CTSPLine::OnForward(CTSPIRequest* pRequest, LPCVOID) {
  if (!pRequest->EnterState(REQSTATE_INITIAL, linereq::kStateFire)) return true;
  const auto* pForward = dynamic_cast<const RTForward*>(pRequest);
  if (linereq::PbxOf(*this) == nullptr || pForward == nullptr) {
    DebugTrace(TRC_ERRORS, u"cannot get lineForward: no pbx");
    CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
    return true;
  }
  {
    CObjectLockGuard lock(this);
    m_fForwardInProgress = true;
    DebugTrace(TRC_ERRORS, u"forward: %d entries: %s", static_cast<int>(pForward->GetForwardingCount()), Dump());
  }
  const LONG lResult = ChangeDiversions(*this, *pForward);
  {
    CObjectLockGuard lock(this);
    m_fForwardInProgress = false;
  }
  CompleteRequest(pRequest, lResult);
  return true;
}

std::string CTSPLine::GetTrunkPrefix(const char* pszDefault) const {
  const std::u16string prefix = m_pDevice != nullptr ? m_pDevice->GetTrunkPrefix() : std::u16string();
  DebugTrace(TRC_PROVIDER, u"getting trunk prefix as '%s(%S)':%d", prefix, pszDefault, static_cast<int>(prefix.size()));
  return prefix.empty() ? std::string(pszDefault) : platform::WideToUtf8(prefix);
}
