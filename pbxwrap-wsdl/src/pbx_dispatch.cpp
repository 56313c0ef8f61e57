// Poll and FindUser, and the dispatch of their answers to the caller's sink.
#include "pbx_impl.h"
#include "pbx_trace.h"
#include "platform/clock.h"
#include "platform/format.h"

using pbxsoap::PBXProxy;
using pbxtrace::Trace;

namespace {

// A text for a trace: an absent one shows as "(null)".
const char16_t* Shown(const pbxsoap::Text& text) { return text ? text->c_str() : nullptr; }

// The text for a record, empty when absent: moved out of an item the record alone owns, copied
// from one the answer shares between records.
std::u16string ForRecord(pbxsoap::Text& text) { return text ? std::move(*text) : std::u16string(); }
std::u16string ForRecord(const pbxsoap::Text& text) { return text ? *text : std::u16string(); }

// The party a No item of this type fills; none for the call's own user ("this": read, not
// reported) or a type the record has no place for.
PBXCallParty* PartyOf(std::u16string_view type, PBXCallInfo& record) {
  if (type == u"peer") return &record.peer;
  if (type == u"leg2") return &record.leg2;
  if (type == u"ct") return &record.ct;
  return nullptr;
}

template <class Item>  // pbxsoap::No, const when shared
void FillParty(Item& item, PBXCallParty& party) {
  party.present = true;
  party.cn = ForRecord(item.cn);
  party.e164 = ForRecord(item.e164);
  party.h323 = ForRecord(item.h323);
  party.dn = ForRecord(item.dn);
}

template <class Numbers>  // std::span<pbxsoap::No>, const when shared
void ReadNumbers(Numbers numbers, PBXCallInfo& record) {
  for (auto& number : numbers) {
    Trace(pbxtrace::kDetails, u"found No type %s: %s/%s/%s", Shown(number.type), Shown(number.cn),
          Shown(number.e164), Shown(number.h323));
    if (PBXCallParty* party = number.type ? PartyOf(*number.type, record) : nullptr)
      FillParty(number, *party);
    else if (!number.type || *number.type != u"this")
      Trace(pbxtrace::kWarnings, u"found unknown No type '%s(cn=%s e164=%s h323=%s)'", Shown(number.type),
            Shown(number.cn), Shown(number.e164), Shown(number.h323));
  }
}

template <class Infos>  // std::span<pbxsoap::Info>, const when shared
void ReadInfos(Infos infos, PBXCallInfo& record) {
  for (auto& info : infos) {
    Trace(pbxtrace::kDetails, u"found info type %s: %s", Shown(info.type), Shown(info.vals));
    if (info.type && *info.type == u"conf") record.conf = ForRecord(info.vals);
  }
}

}  // namespace

int PBXImpl::Poll(PBXUser& sink, bool retry) {
  PBXLinkLease lease(pool_, makeProxy_);
  const int32_t session = session_.load();
  PBXProxy* proxy = lease.Proxy();
  if (proxy) proxy->SetTimeout(kPollTimeoutMs);
  pbxsoap::AnyInfo answer;
  const bool ok = Frame(lease, u"Poll", platform::FormatW(u"session=0x%d", session), [&](PBXProxy& p, DWORD& shown) {
    const HRESULT hr = p.Poll(session, &answer);
    shown = static_cast<DWORD>(answer.reg.size());
    return hr;
  });
  if (!ok) {
    // A failed poll costs its caller a pause, so a broken PBX is not polled in a tight loop.
    platform::Sleep(pollFailurePauseMs_.load());
    if (!proxy) return 0;
    proxy->SetTimeout(PBXProxy::kDefaultTimeoutMs);
    if (!retry || proxy->ClientError() <= pbxsoap::kLastClientErrorWithLinkIntact) return 0;
    lease.Drop();
    SendTraceOff();
    return Poll(sink, false);
  }
  proxy->SetTimeout(PBXProxy::kDefaultTimeoutMs);
  Trace(pbxtrace::kOperations, u"Poll ok (user:%d/call:%d/info:%d/reg:%d)", answer.user.size(), answer.call.size(),
        answer.info.size(), answer.reg.size());
  return Dispatch(lease, sink, answer);
}

int PBXImpl::FindUser(PBXUser& sink, LPCWSTR cn, LPCWSTR h323, LPCWSTR e164, int count, bool next) {
  PBXLinkLease lease(pool_, makeProxy_);
  pbxsoap::AnyInfo answer;
  const bool ok = Frame(
      lease, u"FindUser",
      platform::FormatW(u"cn=%s h323=%s e164=%s count=%d next=%d", cn, h323, e164, count, next ? 1 : 0),
      [&](PBXProxy& p, DWORD& shown) {
        const HRESULT hr = p.FindUser(u"v501", cn, h323, e164, count, next ? 1 : 0, &answer.user);
        shown = static_cast<DWORD>(answer.user.size());
        return hr;
      });
  if (!ok) return 0;
  Trace(pbxtrace::kOperations, u"FindUser ok (user:%d)", answer.user.size());
  return Dispatch(lease, sink, answer);
}

const char16_t* PBXImpl::LockedMarker() const { return pool_.Locked() ? u"(locked)" : u""; }

int PBXImpl::Dispatch(const PBXLinkLease& lease, PBXUser& sink, pbxsoap::AnyInfo& answer) {
  // Calls before users: a call record may name a user that the same answer changes.
  for (pbxsoap::CallInfo& item : answer.call) DispatchCall(lease, sink, item);
  for (pbxsoap::UserInfo& item : answer.user) DispatchUser(lease, sink, item);
  for (const pbxsoap::RegInfo& item : answer.reg)
    Trace(pbxtrace::kOperations, u"SOAP::%d:RI%s hw=%s soap=%s", lease.Index(), LockedMarker(), Shown(item.hw),
          Shown(item.soap));
  return static_cast<int>(answer.call.size() + answer.user.size() + answer.reg.size() + answer.info.size());
}

void PBXImpl::ReadCallNumbers(pbxsoap::CallInfo& item, PBXCallInfo& record) {
  if (const std::span<pbxsoap::No> own = item.no.Sole(); !own.empty())
    ReadNumbers(own, record);
  else
    ReadNumbers(item.no.Items(), record);
}

void PBXImpl::ReadCallInfoItems(pbxsoap::CallInfo& item, PBXCallInfo& record) {
  if (const std::span<pbxsoap::Info> own = item.info.Sole(); !own.empty())
    ReadInfos(own, record);
  else
    ReadInfos(item.info.Items(), record);
}

void PBXImpl::DispatchCall(const PBXLinkLease& lease, PBXUser& sink, pbxsoap::CallInfo& item) {
  PBXCallInfo record;
  ReadCallNumbers(item, record);
  record.call = item.call;
  record.active = item.active;
  record.msg = ForRecord(item.msg);
  record.sigs = item.state & 0xf;
  record.dir = (item.state >> 7) & 1;
  record.calls = (item.state >> 8) & 1;
  record.user = item.user;
  ReadCallInfoItems(item, record);
  Trace(pbxtrace::kOperations,
        u"SOAP::%d:CI%s user=0x%x act=%d call=0x%x cn(%s) dn(%s) e164(%s) h323(%s) msg(%s) sigs=%d dir=%d calls=%d",
        lease.Index(), LockedMarker(), record.user, record.active ? 1 : 0, record.call, record.peer.cn,
        record.peer.dn, record.peer.e164, record.peer.h323, record.msg, record.sigs, record.dir, record.calls);
  // Records that arrive while the pool is reset belong to the lost session.
  if (!pool_.Locked()) sink.CallInfo(record);
}

void PBXImpl::DispatchUser(const PBXLinkLease& lease, PBXUser& sink, pbxsoap::UserInfo& item) {
  PBXUserInfo record;
  record.active = item.active;
  record.channel = item.channel;
  record.alert = item.alert;
  // Without a name (or display name) the record is the end of an initial user list.
  if (item.cn && item.dn && !item.cn->empty()) {
    record.guid = ForRecord(item.guid);
    record.cn = ForRecord(item.cn);
    record.dn = ForRecord(item.dn);
    record.e164 = ForRecord(item.e164);
    record.h323 = ForRecord(item.h323);
    record.type = ForRecord(item.type);
    record.state = item.state;
  }
  Trace(pbxtrace::kOperations,
        u"SOAP::%d:UI%s act=%d alert=%d chan=%d type(%s) cn(%s) dn(%s) e164(%s) h323(%s) guid=(%s) state=%d",
        lease.Index(), LockedMarker(), record.active ? 1 : 0, record.alert, record.channel, record.type, record.cn,
        record.dn, record.e164, record.h323, record.guid, record.state);
  if (!pool_.Locked()) sink.UserInfo(record);
}
