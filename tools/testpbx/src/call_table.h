// The PBX's calls: each call has two sides, a PBX user's leg or an outside party, and one
// conference GUID. Every operation moves the sides through their signalling states and appends
// one record per change of a user's leg, in order, for the caller to hand to the sessions. The
// table keeps no lock: PbxState runs it under its own.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "multi_index.h"
#include "soap_response.h"
#include "testpbx/test_pbx.h"

namespace testpbx {

// Who a side of a call is.
struct Endpoint {
  Party party;
  std::string user;      // the PBX user's cn; empty for an outside party
  bool busy = false;     // refuses new calls with cause 17
  bool silent = false;   // offered, but never rings
  bool answers = false;  // answers at once (a park or waiting user, an answering outside)
};

enum class CallOutcome { Done, UnknownCall, UnknownUser, WrongState, NoDestination };

// Records of leg changes, with the user handle still 0.
using CallRecords = std::vector<CallRecord>;

class CallTable {
 public:
  explicit CallTable(std::mt19937_64& random) : random_(random) {}

  // A new call from `from` to `to`: the calling side's first record (Dialing). Returns the
  // calling leg's handle (0 for an outside caller) and the call in `call`.
  int32_t Open(const Endpoint& from, const Endpoint& to, int32_t& call, CallRecords& out);
  // Routes an opened call: Proceeding, then the called side is offered and alerted (or busy,
  // or answering at once).
  void Route(int32_t call, CallRecords& out);

  CallOutcome Connect(int32_t leg, CallRecords& out);
  CallOutcome Clear(int32_t leg, int cause, CallRecords& out);
  CallOutcome Hold(int32_t leg, CallRecords& out);
  CallOutcome Retrieve(int32_t leg, CallRecords& out);
  // Joins the far sides of two legs of one user; both legs go. The joined call keeps the
  // conference GUID of a's call, or gets a new one.
  CallOutcome Transfer(int32_t a, int32_t b, bool newConf, CallRecords& out);
  // The leg goes; its far side is offered to `to` in the same call.
  // keepFarConnected: a connected far side stays connected while the new side rings.
  CallOutcome Redirect(int32_t leg, const Endpoint& to, bool keepFarConnected, CallRecords& out);
  // `by` takes over the ringing leg `leg`, or the first ringing leg of `targetUser`, or of any
  // other user when both are empty. Returns the new connected leg, reported in the direction
  // `incoming` says; 0 when nothing rings.
  int32_t Pickup(const Endpoint& by, std::string_view targetUser, int32_t leg, bool incoming,
                 CallRecords& out);

  // The far side of `leg` acts.
  CallOutcome AlertFar(int32_t leg, CallRecords& out);
  CallOutcome AnswerFar(int32_t leg, CallRecords& out);
  CallOutcome ReleaseFar(int32_t leg, int cause, CallRecords& out);

  std::vector<Call> Calls() const;
  std::optional<Leg> Find(int32_t leg) const;
  std::vector<Leg> Legs() const;  // every user's leg, in handle order
  std::vector<Leg> LegsOf(std::string_view user) const;  // the legs of one user (cn as given)
  int32_t HandleOf(int32_t call, int side) const;  // 0 when the call or its leg is gone
  void ClearAll();

 private:
  struct Side {
    Endpoint who;
    int32_t handle = 0;
    bool incoming = false;
    Signal signal = Signal::None;
    std::string msg;
    bool held = false;
    int cause = 0;
  };
  struct Entry {
    int32_t id = 0;
    std::string conf;
    Side sides[2];
  };
  struct Where {
    Entry* call = nullptr;
    int side = 0;
    Side& self() const { return call->sides[side]; }
    Side& far() const { return call->sides[1 - side]; }
  };

  std::optional<Where> Locate(int32_t leg);
  std::string NewConf();
  Entry& NewCall();
  void Bind(Entry& call, int side);  // gives a user's side a leg handle
  // Files a side's leg handle under its call and its user, or takes it out.
  void File(const Entry& call, int side);
  void Unfile(int32_t leg);
  Leg Snapshot(const Entry& call, int side) const;
  // Sets a side's state and reports it when it is a user's leg.
  void Set(Entry& call, int side, Signal signal, std::string msg, CallRecords& out);
  void Report(const Entry& call, int side, bool active, CallRecords& out) const;
  // Offers the call to side `side` (Setup, then Alerting or Connected); a busy side refuses.
  // alertOther: the other side hears it ring (r-alert).
  void Offer(Entry& call, int side, CallRecords& out, bool alertOther = true);
  void Connected(Entry& call, int answering, CallRecords& out);
  // Holds or retrieves side `side`, reported to both sides.
  void SetHeld(Entry& call, int side, bool held, CallRecords& out);
  // Side `gone` leaves the call with `cause`; the other side shows Disconnected, then goes too.
  void Release(Entry& call, int gone, int cause, const std::string& msg, CallRecords& out);
  void Forget(Entry& call);  // removes the call and its legs

  std::mt19937_64& random_;
  std::map<int32_t, Entry> calls_;
  std::map<int32_t, std::pair<int32_t, int>> legs_;  // leg handle: call id, side
  // Leg handles by their user's cn: a new monitor of a user learns of the user's calls without
  // a walk through every call.
  MultiIndex<std::string, int32_t> legsOfUser_;
  int32_t nextCall_ = 1;
  int32_t nextLeg_ = 0x1001;
};

}  // namespace testpbx
