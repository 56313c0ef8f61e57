/*
 * Keeps the calls of the PBX and turns operations on legs into call records, appended to out in
 * the order they happen. A call starts with Open and Route, changes through operations that locate
 * a leg by its handle, and ends when Forget erases it. The calls own their two sides; the handle
 * index and the per-user index only point back at them, so both have to change together. The
 * methods take no lock, so callers must keep them from overlapping.
 */
#include "call_table.h"

#include <cstdio>

namespace testpbx {
namespace {

bool Ringing(Signal signal) { return signal == Signal::Setup || signal == Signal::Alerting; }

const char* ReleaseMsg(int cause) { return cause == kCauseBusy ? "busy" : "rel"; }

}  // namespace

std::string CallTable::NewConf() {
  // Two 64-bit values at 16 digits each make 32 digits plus the terminator, 33 bytes, which the
  // buffer holds; the zero padding keeps the length fixed even for small values.
  char guid[40];
  std::snprintf(guid, sizeof guid, "%016llx%016llx", static_cast<unsigned long long>(random_()),
                static_cast<unsigned long long>(random_()));
  return guid;
}

CallTable::Entry& CallTable::NewCall() {
  Entry& call = calls_[nextCall_];
  call.id = nextCall_++;
  call.conf = NewConf();
  return call;
}

void CallTable::Bind(Entry& call, int side) {
  Side& s = call.sides[side];
  if (s.who.user.empty() || s.handle != 0) return;
  s.handle = nextLeg_++;
  File(call, side);
}

void CallTable::File(const Entry& call, int side) {
  const Side& s = call.sides[side];
  legs_[s.handle] = {call.id, side};
  legsOfUser_.Add(s.who.user, s.handle);
}

// Must run before the side is overwritten or its call erased, since the user's name is read from
// there to find the second index entry. An unknown handle, such as the 0 of an outside party, is
// ignored.
void CallTable::Unfile(int32_t leg) {
  auto found = legs_.find(leg);
  if (found == legs_.end()) return;
  const auto [call, side] = found->second;
  legsOfUser_.Remove(calls_.at(call).sides[side].who.user, leg);
  legs_.erase(found);
}

// The result points into the stored call, so it must not be used after Release or Forget has
// erased that call.
std::optional<CallTable::Where> CallTable::Locate(int32_t leg) {
  auto found = legs_.find(leg);
  if (found == legs_.end()) return std::nullopt;
  return Where{&calls_.at(found->second.first), found->second.second};
}

Leg CallTable::Snapshot(const Entry& call, int side) const {
  const Side& s = call.sides[side];
  Leg leg;
  leg.handle = s.handle;
  leg.call = call.id;
  leg.user = s.who.user;
  leg.incoming = s.incoming;
  leg.signal = s.signal;
  leg.msg = s.msg;
  leg.held = s.held;
  leg.cause = s.cause;
  leg.self = s.who.party;
  leg.peer = call.sides[1 - side].who.party;
  leg.conf = call.conf;
  return leg;
}

void CallTable::Report(const Entry& call, int side, bool active, CallRecords& out) const {
  if (call.sides[side].handle != 0) out.push_back(CallRecord{0, Snapshot(call, side), active});
}

void CallTable::Set(Entry& call, int side, Signal signal, std::string msg, CallRecords& out) {
  Side& s = call.sides[side];
  s.signal = signal;
  s.msg = std::move(msg);
  Report(call, side, true, out);
}

void CallTable::Forget(Entry& call) {
  for (const Side& side : call.sides) Unfile(side.handle);
  calls_.erase(call.id);
}

// Only the caller's side gets a handle here. The called side is bound later by Offer, so the
// caller's Dialing record can be polled before Route goes on with the call id handed back.
int32_t CallTable::Open(const Endpoint& from, const Endpoint& to, int32_t& call,
                        CallRecords& out) {
  Entry& entry = NewCall();
  entry.sides[0].who = from;
  entry.sides[1].who = to;
  entry.sides[1].incoming = true;
  Bind(entry, 0);
  Set(entry, 0, Signal::Dialing, "setup", out);
  call = entry.id;
  return entry.sides[0].handle;
}

void CallTable::Route(int32_t call, CallRecords& out) {
  auto found = calls_.find(call);
  if (found == calls_.end()) return;  // cleared while its first record was being polled
  Set(found->second, 0, Signal::Proceeding, "proc", out);
  Offer(found->second, 1, out);
}

void CallTable::Offer(Entry& call, int side, CallRecords& out, bool alertOther) {
  const Endpoint& who = call.sides[side].who;
  int other = 1 - side;
  // A call whose two sides would be the same user counts as busy. The refused side has no handle
  // at this point, so no record goes out for it; the other side sees Disconnected with busy, then
  // Released.
  bool calledSelf = !who.user.empty() && who.user == call.sides[other].who.user;
  if (who.busy || calledSelf) {
    Release(call, side, kCauseBusy, ReleaseMsg(kCauseBusy), out);
    return;
  }
  Bind(call, side);
  Set(call, side, Signal::Setup, "setup", out);
  // An ordinary user goes from Setup to Alerting and waits, a silent one stays at Setup, and a
  // user that answers by itself goes from Setup straight to Connected. An outside party that does
  // not answer by itself stays at Setup until AlertFar or AnswerFar moves it.
  bool user = !who.user.empty();
  if (user || who.answers) {
    // A user's phone rings at once, whether or not it then answers by itself; an answering
    // outside party is heard ringing first.
    if (!(user && who.answers) && !who.silent) {
      Set(call, side, Signal::Alerting, "alert", out);
      if (alertOther) Set(call, other, Signal::Alerting, "r-alert", out);
    }
  }
  if (who.answers) Connected(call, side, out);
}

void CallTable::Connected(Entry& call, int answering, CallRecords& out) {
  Set(call, answering, Signal::Connected, "conn", out);
  Set(call, 1 - answering, Signal::Connected, "conn", out);
}

void CallTable::Release(Entry& call, int gone, int cause, const std::string& msg,
                        CallRecords& out) {
  // The leaving side gets one last record, the other side two: Disconnected while still active,
  // then Released. With cause 17 and the called side gone, the caller sees msg busy first and rel
  // second. The call is erased at the end, so callers must not touch it afterwards.
  Side& leaving = call.sides[gone];
  leaving.cause = cause;
  leaving.signal = Signal::Released;
  leaving.msg = "rel";
  Report(call, gone, false, out);
  int other = 1 - gone;
  call.sides[other].cause = cause;
  Set(call, other, Signal::Disconnected, msg, out);
  call.sides[other].signal = Signal::Released;
  call.sides[other].msg = "rel";
  Report(call, other, false, out);
  Forget(call);
}

CallOutcome CallTable::Connect(int32_t leg, CallRecords& out) {
  std::optional<Where> where = Locate(leg);
  if (!where) return CallOutcome::UnknownCall;
  Side& self = where->self();
  if (self.held) {
    // Connecting a held leg takes it back and holds the user's other connected legs: a swap.
    for (auto& [id, call] : calls_) {
      for (int side = 0; side < 2; ++side) {
        const Side& other = call.sides[side];
        if (other.handle == leg || other.who.user != self.who.user) continue;
        if (other.signal != Signal::Connected || other.held) continue;
        SetHeld(call, side, true, out);
      }
    }
    SetHeld(*where->call, where->side, false, out);
    return CallOutcome::Done;
  }
  if (self.incoming && Ringing(self.signal)) {
    Connected(*where->call, where->side, out);
    return CallOutcome::Done;
  }
  return self.signal == Signal::Connected ? CallOutcome::Done : CallOutcome::WrongState;
}

CallOutcome CallTable::Clear(int32_t leg, int cause, CallRecords& out) {
  std::optional<Where> where = Locate(leg);
  if (!where) return CallOutcome::UnknownCall;
  Release(*where->call, where->side, cause, ReleaseMsg(cause), out);
  return CallOutcome::Done;
}

CallOutcome CallTable::Hold(int32_t leg, CallRecords& out) {
  std::optional<Where> where = Locate(leg);
  if (!where) return CallOutcome::UnknownCall;
  const Side& self = where->self();
  if (self.signal != Signal::Connected || self.held) return CallOutcome::WrongState;
  SetHeld(*where->call, where->side, true, out);
  return CallOutcome::Done;
}

CallOutcome CallTable::Retrieve(int32_t leg, CallRecords& out) {
  std::optional<Where> where = Locate(leg);
  if (!where) return CallOutcome::UnknownCall;
  if (!where->self().held) return CallOutcome::WrongState;
  SetHeld(*where->call, where->side, false, out);
  return CallOutcome::Done;
}

// Each side has its own hold bit, so both can hold the call at once and each has to retrieve it
// for itself.
void CallTable::SetHeld(Entry& call, int side, bool held, CallRecords& out) {
  Side& self = call.sides[side];
  self.held = held;
  Set(call, side, self.signal, held ? "hold" : "retrieve", out);
  // The far side learns of it, but the hold bit of its record stays its own: a user whose
  // partner holds the call is not holding it.
  Side& far = call.sides[1 - side];
  Set(call, 1 - side, far.signal, held ? "remote-hold" : "remote-retrieve", out);
}

CallOutcome CallTable::Transfer(int32_t a, int32_t b, bool newConf, CallRecords& out) {
  std::optional<Where> first = Locate(a), second = Locate(b);
  if (!first || !second) return CallOutcome::UnknownCall;
  // With both legs in one call, the first Forget below would leave the second location pointing at
  // an erased call.
  if (first->call == second->call || first->self().who.user != second->self().who.user)
    return CallOutcome::WrongState;
  // Copied before Forget erases both calls. The copies keep their handles, so the far users go on
  // with the same legs and merely see a new peer.
  Side joined[2] = {first->far(), second->far()};
  std::string conf = first->call->conf;
  for (Where* where : {&*first, &*second}) {
    where->self().signal = Signal::Released;
    where->self().msg = "transfer";
    Report(*where->call, where->side, false, out);
    Forget(*where->call);
  }
  Entry& call = NewCall();
  if (!newConf) call.conf = conf;
  for (int side = 0; side < 2; ++side) {
    call.sides[side] = joined[side];
    call.sides[side].msg = "transfer";
    if (joined[side].handle != 0) File(call, side);
  }
  // A side that has not answered yet keeps ringing; the answered side now hears it ring.
  for (int side = 0; side < 2; ++side) {
    Side& answered = call.sides[side];
    const Side& waiting = call.sides[1 - side];
    if (answered.signal != Signal::Connected || waiting.signal == Signal::Connected) continue;
    // If a's far side is Connected and b's is at Setup or Alerting, the former goes back to
    // Alerting with r-alert; if b's is at none of these three, it goes to Proceeding. Two
    // connected sides are left alone.
    bool ringing = Ringing(waiting.signal);
    answered.signal = ringing ? Signal::Alerting : Signal::Proceeding;
    answered.msg = ringing ? "r-alert" : "proc";
  }
  if (call.sides[0].handle == 0 && call.sides[1].handle == 0) {
    Forget(call);  // two outside parties: out of the PBX's sight
    return CallOutcome::Done;
  }
  for (int side = 0; side < 2; ++side) Report(call, side, true, out);
  return CallOutcome::Done;
}

CallOutcome CallTable::Redirect(int32_t leg, const Endpoint& to, bool keepFarConnected, CallRecords& out) {
  std::optional<Where> where = Locate(leg);
  if (!where) return CallOutcome::UnknownCall;
  Entry& call = *where->call;
  int side = where->side;
  Side& self = where->self();
  // The last record and the unfiling need the old user, so they come before the side is reset. The
  // call entry stays, which keeps its conference GUID and the far side's handle.
  self.signal = Signal::Released;
  self.msg = "redirect";
  Report(call, side, false, out);
  Unfile(self.handle);
  self = Side{};
  self.who = to;
  self.incoming = true;
  if (to.user.empty() && call.sides[1 - side].handle == 0) {
    Forget(call);  // two outside parties: out of the PBX's sight
    return CallOutcome::Done;
  }
  // Keeping applies just to a far side that is already Connected; it then stays so, and Offer is
  // told not to turn it to Alerting. A busy target still ends the call, as Offer releases it.
  const bool keep = keepFarConnected && call.sides[1 - side].signal == Signal::Connected;
  Set(call, 1 - side, keep ? Signal::Connected : Signal::Proceeding, "redirect", out);
  Offer(call, side, out, !keep);
  return CallOutcome::Done;
}

int32_t CallTable::Pickup(const Endpoint& by, std::string_view targetUser, int32_t leg,
                          bool incoming, CallRecords& out) {
  auto wanted = [&](int32_t handle, const Side& side) {
    if (!side.incoming || !Ringing(side.signal)) return false;
    if (leg != 0) return handle == leg;
    if (!targetUser.empty()) return side.who.user == targetUser;
    return side.who.user != by.user;  // a group pickup never takes the picker's own call
  };
  for (auto& [handle, place] : legs_) {
    Entry& call = calls_.at(place.first);
    int side = place.second;
    Side& target = call.sides[side];
    if (!wanted(handle, target)) continue;
    target.signal = Signal::Released;
    target.msg = "pickup";
    Report(call, side, false, out);
    int32_t gone = handle;  // the loop ends here: its node goes with this erase
    Unfile(gone);
    // The reset gives the side handle 0, so Bind hands out a new one; the caller's side keeps its
    // handle and just becomes Connected.
    target = Side{};
    target.who = by;
    target.incoming = incoming;
    Bind(call, side);
    Connected(call, side, out);
    return target.handle;
  }
  return 0;
}

CallOutcome CallTable::AlertFar(int32_t leg, CallRecords& out) {
  std::optional<Where> where = Locate(leg);
  if (!where) return CallOutcome::UnknownCall;
  Side& far = where->far();
  Signal own = where->self().signal;
  if (!far.who.user.empty() || far.signal == Signal::Alerting || far.signal == Signal::Connected ||
      (own != Signal::Dialing && own != Signal::Proceeding))
    return CallOutcome::WrongState;
  far.signal = Signal::Alerting;
  Set(*where->call, where->side, Signal::Alerting, "r-alert", out);
  return CallOutcome::Done;
}

CallOutcome CallTable::AnswerFar(int32_t leg, CallRecords& out) {
  std::optional<Where> where = Locate(leg);
  if (!where) return CallOutcome::UnknownCall;
  Side& far = where->far();
  if (!far.who.user.empty()) {
    if (!far.incoming || !Ringing(far.signal)) return CallOutcome::WrongState;
    return Connect(far.handle, out);
  }
  Signal own = where->self().signal;
  bool calling = own == Signal::Dialing || own == Signal::Proceeding || own == Signal::Alerting;
  // An outside party that placed the call has nothing to answer. Ringing first is not required:
  // with the leg at Proceeding, both sides go straight to Connected.
  if (!far.incoming || !calling) return CallOutcome::WrongState;
  Connected(*where->call, 1 - where->side, out);
  return CallOutcome::Done;
}

CallOutcome CallTable::ReleaseFar(int32_t leg, int cause, CallRecords& out) {
  std::optional<Where> where = Locate(leg);
  if (!where) return CallOutcome::UnknownCall;
  // The far side is passed as the one leaving, so the given leg gets Disconnected before its last
  // record; with Clear it gets just the last one.
  Release(*where->call, 1 - where->side, cause, ReleaseMsg(cause), out);
  return CallOutcome::Done;
}

std::vector<Call> CallTable::Calls() const {
  std::vector<Call> calls;
  calls.reserve(calls_.size());
  for (const auto& [id, entry] : calls_) {
    Call& call = calls.emplace_back();
    call.id = id;
    call.conf = entry.conf;
    for (int side = 0; side < 2; ++side) call.sides[side] = Snapshot(entry, side);
  }
  return calls;
}

std::optional<Leg> CallTable::Find(int32_t leg) const {
  auto found = legs_.find(leg);
  if (found == legs_.end()) return std::nullopt;
  return Snapshot(calls_.at(found->second.first), found->second.second);
}

std::vector<Leg> CallTable::Legs() const {
  std::vector<Leg> legs;
  legs.reserve(legs_.size());
  for (const auto& [handle, place] : legs_) {
    legs.push_back(Snapshot(calls_.at(place.first), place.second));
  }
  return legs;
}

std::vector<Leg> CallTable::LegsOf(std::string_view user) const {
  std::vector<Leg> legs;
  for (int32_t handle : legsOfUser_.Of(user)) {
    const auto& [call, side] = legs_.at(handle);
    legs.push_back(Snapshot(calls_.at(call), side));
  }
  return legs;
}

// Answers 0 for a call already gone and for a side without a handle, such as the called side
// between Open and Route.
int32_t CallTable::HandleOf(int32_t call, int side) const {
  auto found = calls_.find(call);
  return found == calls_.end() ? 0 : found->second.sides[side].handle;
}

// Reports nothing. The counters for call ids and handles run on, so a handle from before does not
// name a new leg.
void CallTable::ClearAll() {
  calls_.clear();
  legs_.clear();
  legsOfUser_.Clear();
}

}  // namespace testpbx
