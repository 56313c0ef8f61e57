// CTSPIConferenceCall: a call that stands for a conference. Its parties are the calls
// conferenced into it, in the order they joined; a party leaves when it goes idle or is
// removed, and a conference left with one party hands that party back and ends.
//
// Included by call.h after CTSPICallAppearance.
#pragma once

#include <vector>

#include "call.h"

class CTSPIConferenceCall : public CTSPICallAppearance {
 public:
  CTSPIConferenceCall();

  std::u16string Dump() const override;
  void OnCallStateChange(DWORD dwState, DWORD dwMode, DWORD dwMediaMode) override;
  void OnRelatedCallStateChange(CTSPICallAppearance* pCall, DWORD dwNewState, DWORD dwOldState) override;
  void OnRequestComplete(CTSPIRequest* pRequest, LONG lResult) override;

  // ---- TAPI's conference functions ----
  virtual LONG PrepareAddToConference(DRV_REQUESTID dwRequestID, HTAPICALL htConsultCall,
                                      LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const lpCallParams);
  virtual LONG AddToConference(DRV_REQUESTID dwRequestID, CTSPICallAppearance* pConsult);
  // Removes a party (the request runs on the party's line; see CTSPICallAppearance).
  virtual LONG RemoveFromConference(DRV_REQUESTID dwRequestID, CTSPICallAppearance* pCall);

  // ---- parties ----
  bool IsConferenceParty(const CTSPICallAppearance* pCall) const;
  // The n-th party (from 0), or null.
  CTSPICallAppearance* GetConferenceParty(unsigned n) const;
  unsigned GetConferenceCount() const;
  // Whether the address's remove-from-conference capability lets this party go.
  bool CanRemoveFromConference(const CTSPICallAppearance* pCall) const;
  // Takes a party out (a conferenced one takes the address's remove-from-conference state, or
  // CONNECTED for IDLE); with fCollapse a conference left with no party goes idle, and one left
  // with a single party lets that one go too.
  void RemoveConferenceParty(CTSPICallAppearance* pCall, bool fCollapse = true);
  // Makes a call a party by hand (it joins the list once it is conferenced).
  void AddConferenceParty(CTSPICallAppearance* pCall);

 private:
  bool IsParty(const CTSPICallAppearance* pCall) const;
  // The consultation call became a party: it is a normal call again.
  void EndConsultation(CTSPICallAppearance* pCall);
  // A party (or the consultation call) went conferenced.
  void OnPartyConferenced(CTSPICallAppearance* pCall);
  // A party that leaves while conferenced takes the address's remove-from-conference state.
  void LeaveConferencedState(CTSPICallAppearance* pCall);

  std::vector<CTSPICallAppearance*> m_arrConference;  // object lock; in joining order
};
