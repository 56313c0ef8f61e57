// TAPI ACD agent definitions: agent capabilities, status, groups, activities, the TAPI 3.0 agent,
// session and queue records, and the proxy request that carries agent operations to a handler.
//
// The agent-proxy channel copies these structures between processes byte for byte, so every
// layout here is TAPI's exactly.
#pragma once

#include "platform/tapi_handles.h"
#include "platform/types.h"

// ---- agent features, states and status messages (TAPI 2.x) ------------------------------
constexpr DWORD LINEAGENTFEATURE_SETAGENTGROUP = 0x00000001;
// Feature flags are single bits, so one DWORD can hold a set of them: 0x2 | 0x4 = 0x6 means that
// both the state and the activity can be set.
constexpr DWORD LINEAGENTFEATURE_SETAGENTSTATE = 0x00000002;
constexpr DWORD LINEAGENTFEATURE_SETAGENTACTIVITY = 0x00000004;
constexpr DWORD LINEAGENTFEATURE_AGENTSPECIFIC = 0x00000008;
constexpr DWORD LINEAGENTFEATURE_GETAGENTACTIVITYLIST = 0x00000010;
constexpr DWORD LINEAGENTFEATURE_GETAGENTGROUP = 0x00000020;

// A single bit per state lets the same values serve as one current state and as a mask of
// permitted ones. NOTREADY and READY together make the mask 0x6.
constexpr DWORD LINEAGENTSTATE_LOGGEDOFF = 0x00000001;
constexpr DWORD LINEAGENTSTATE_NOTREADY = 0x00000002;
constexpr DWORD LINEAGENTSTATE_READY = 0x00000004;
constexpr DWORD LINEAGENTSTATE_BUSYACD = 0x00000008;
constexpr DWORD LINEAGENTSTATE_BUSYINCOMING = 0x00000010;
constexpr DWORD LINEAGENTSTATE_BUSYOUTBOUND = 0x00000020;
constexpr DWORD LINEAGENTSTATE_BUSYOTHER = 0x00000040;
constexpr DWORD LINEAGENTSTATE_WORKINGAFTERCALL = 0x00000080;
constexpr DWORD LINEAGENTSTATE_UNKNOWN = 0x00000100;
constexpr DWORD LINEAGENTSTATE_UNAVAIL = 0x00000200;

// These bits say which part of an agent's status has changed, and several may be combined. State
// and next state changing at once gives 0x2 | 0x4 = 0x6.
constexpr DWORD LINEAGENTSTATUS_GROUP = 0x00000001;
constexpr DWORD LINEAGENTSTATUS_STATE = 0x00000002;
constexpr DWORD LINEAGENTSTATUS_NEXTSTATE = 0x00000004;
constexpr DWORD LINEAGENTSTATUS_ACTIVITY = 0x00000008;
constexpr DWORD LINEAGENTSTATUS_ACTIVITYLIST = 0x00000010;
constexpr DWORD LINEAGENTSTATUS_GROUPLIST = 0x00000020;
constexpr DWORD LINEAGENTSTATUS_CAPSCHANGE = 0x00000040;
constexpr DWORD LINEAGENTSTATUS_VALIDSTATES = 0x00000080;
constexpr DWORD LINEAGENTSTATUS_VALIDNEXTSTATES = 0x00000100;

// ---- agents, sessions, queues and groups (TAPI 3.0) --------------------------------------
constexpr DWORD LINEAGENTSTATEEX_NOTREADY = 0x00000001;
// The numbering differs from LINEAGENTSTATE_*: READY is 0x2 here but 0x4 there, and 0x4 here means
// BUSYACD. Translate between the two families by name; copying the number across turns a ready
// agent into a busy one.
constexpr DWORD LINEAGENTSTATEEX_READY = 0x00000002;
constexpr DWORD LINEAGENTSTATEEX_BUSYACD = 0x00000004;
constexpr DWORD LINEAGENTSTATEEX_BUSYINCOMING = 0x00000008;
constexpr DWORD LINEAGENTSTATEEX_BUSYOUTGOING = 0x00000010;
constexpr DWORD LINEAGENTSTATEEX_UNKNOWN = 0x00000020;
constexpr DWORD LINEAGENTSTATEEX_RELEASED = 0x00000040;

constexpr DWORD LINEAGENTSTATUSEX_NEWAGENT = 0x00000001;
constexpr DWORD LINEAGENTSTATUSEX_STATE = 0x00000002;
constexpr DWORD LINEAGENTSTATUSEX_UPDATEINFO = 0x00000004;

constexpr DWORD LINEAGENTSESSIONSTATE_NOTREADY = 0x00000001;
// Session states form a third numbering. The first two values match LINEAGENTSTATEEX_*, but 0x4 is
// BUSYONCALL here, so a session state must not be tested against agent state constants.
constexpr DWORD LINEAGENTSESSIONSTATE_READY = 0x00000002;
constexpr DWORD LINEAGENTSESSIONSTATE_BUSYONCALL = 0x00000004;
constexpr DWORD LINEAGENTSESSIONSTATE_BUSYWRAPUP = 0x00000008;
constexpr DWORD LINEAGENTSESSIONSTATE_ENDED = 0x00000010;
constexpr DWORD LINEAGENTSESSIONSTATE_RELEASED = 0x00000020;

constexpr DWORD LINEAGENTSESSIONSTATUS_NEWSESSION = 0x00000001;
constexpr DWORD LINEAGENTSESSIONSTATUS_STATE = 0x00000002;
constexpr DWORD LINEAGENTSESSIONSTATUS_UPDATEINFO = 0x00000004;

// UPDATEINFO is 0x1 for queues but 0x4 for agents and sessions, so a handler shared by these
// message kinds has to pick the constant family first.
constexpr DWORD LINEQUEUESTATUS_UPDATEINFO = 0x00000001;
constexpr DWORD LINEQUEUESTATUS_NEWQUEUE = 0x00000002;
constexpr DWORD LINEQUEUESTATUS_QUEUEREMOVED = 0x00000004;

constexpr DWORD LINEGROUPSTATUS_NEWGROUP = 0x00000001;
constexpr DWORD LINEGROUPSTATUS_GROUPREMOVED = 0x00000002;

// ---- proxy requests ----------------------------------------------------------------------
// Request types 1 to 8 are also the operation numbers of the agent-proxy channel's records.
constexpr DWORD LINEPROXYREQUEST_SETAGENTGROUP = 0x00000001;
// Unlike the flags above, request types are consecutive numbers and cannot be combined or tested
// with a mask: 0x3 is SETAGENTACTIVITY, not SETAGENTGROUP together with SETAGENTSTATE.
constexpr DWORD LINEPROXYREQUEST_SETAGENTSTATE = 0x00000002;
constexpr DWORD LINEPROXYREQUEST_SETAGENTACTIVITY = 0x00000003;
constexpr DWORD LINEPROXYREQUEST_GETAGENTCAPS = 0x00000004;
constexpr DWORD LINEPROXYREQUEST_GETAGENTSTATUS = 0x00000005;
constexpr DWORD LINEPROXYREQUEST_AGENTSPECIFIC = 0x00000006;
constexpr DWORD LINEPROXYREQUEST_GETAGENTACTIVITYLIST = 0x00000007;
constexpr DWORD LINEPROXYREQUEST_GETAGENTGROUPLIST = 0x00000008;
// From here on the request bodies are keyed by an agent, session, group or queue identifier, or by
// nothing at all, where the bodies of types 1 to 8 begin with dwAddressID.
constexpr DWORD LINEPROXYREQUEST_CREATEAGENT = 0x00000009;
constexpr DWORD LINEPROXYREQUEST_SETAGENTMEASUREMENTPERIOD = 0x0000000A;
constexpr DWORD LINEPROXYREQUEST_GETAGENTINFO = 0x0000000B;
constexpr DWORD LINEPROXYREQUEST_CREATEAGENTSESSION = 0x0000000C;
constexpr DWORD LINEPROXYREQUEST_GETAGENTSESSIONLIST = 0x0000000D;
constexpr DWORD LINEPROXYREQUEST_SETAGENTSESSIONSTATE = 0x0000000E;
constexpr DWORD LINEPROXYREQUEST_GETAGENTSESSIONINFO = 0x0000000F;
constexpr DWORD LINEPROXYREQUEST_GETQUEUELIST = 0x00000010;
constexpr DWORD LINEPROXYREQUEST_SETQUEUEMEASUREMENTPERIOD = 0x00000011;
constexpr DWORD LINEPROXYREQUEST_GETQUEUEINFO = 0x00000012;
constexpr DWORD LINEPROXYREQUEST_GETGROUPLIST = 0x00000013;
// The number is the highest, although its body stands right after CreateAgent in the union.
// Position in the union carries no meaning, so never derive a request type from member order.
constexpr DWORD LINEPROXYREQUEST_SETAGENTSTATEEX = 0x00000014;

// ---- structures --------------------------------------------------------------------------
// TAPI's layout has no padding; every member sits at a multiple of 4, so packing to 4 gives the
// same layout while members keep the alignment that lets code take their address.
#pragma pack(push, 4)

struct LINEAGENTCAPS {
  // The caller states its buffer size in dwTotalSize. A dwNeededSize above that tells it that the
  // data did not fit and how large a buffer to retry with; dwUsedSize covers only what was
  // actually written.
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwAgentHandlerInfoSize;
  DWORD dwAgentHandlerInfoOffset;
  DWORD dwCapsVersion;
  DWORD dwFeatures;
  // dwStates and dwNextStates are masks of LINEAGENTSTATE_* bits, while dwAgentStatusMessages
  // below is a mask of LINEAGENTSTATUS_* bits. The values overlap, so mixing the families goes
  // unnoticed by the compiler.
  DWORD dwStates;
  DWORD dwNextStates;
  DWORD dwMaxNumGroupEntries;
  DWORD dwAgentStatusMessages;
  // The count and the byte size describe one array of extension IDs. An AgentSpecific proxy
  // request refers to an element by its index in dwAgentExtensionIDIndex, not by the ID itself.
  DWORD dwNumAgentExtensionIDs;
  DWORD dwAgentExtensionIDListSize;
  DWORD dwAgentExtensionIDListOffset;
  // TAPI 2.2
  GUID ProxyGUID;
};
// Fourteen DWORDs make 56 bytes and the GUID adds 16, giving 72. A structure filled for a version
// before 2.2 has a fixed part of 56 bytes, so its variable data may start where ProxyGUID would
// be.
static_assert(sizeof(LINEAGENTCAPS) == 72);
using LPLINEAGENTCAPS = LINEAGENTCAPS*;

struct LINEAGENTGROUPENTRY {
  // Four DWORDs take 16 bytes, the same width as the GUID that session entries and queue requests
  // use for their GroupID.
  struct {
    DWORD dwGroupID1;
    DWORD dwGroupID2;
    DWORD dwGroupID3;
    DWORD dwGroupID4;
  } GroupID;
  // The name is stored outside the entry and only located from here, which keeps entries at a
  // constant 24 bytes so that a list can be indexed as an array.
  DWORD dwNameSize;
  DWORD dwNameOffset;
};
static_assert(sizeof(LINEAGENTGROUPENTRY) == 24);
using LPLINEAGENTGROUPENTRY = LINEAGENTGROUPENTRY*;

// Header of a variable-size list: dwNumEntries LINEAGENTGROUPENTRY records lie at dwListOffset and
// take dwListSize bytes, so three groups need 3 * 24 = 72 bytes before their names.
struct LINEAGENTGROUPLIST {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwNumEntries;
  DWORD dwListSize;
  DWORD dwListOffset;
};
static_assert(sizeof(LINEAGENTGROUPLIST) == 24);
using LPLINEAGENTGROUPLIST = LINEAGENTGROUPLIST*;

struct LINEAGENTSTATUS {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  // Counts the records in the group list located by the next two fields, not activities; the
  // status carries just one activity, as an ID and a name.
  DWORD dwNumEntries;
  DWORD dwGroupListSize;
  DWORD dwGroupListOffset;
  // dwState and dwNextState hold a state value, whereas dwValidStates and dwValidNextStates at the
  // end are masks of the states that may be requested.
  DWORD dwState;
  DWORD dwNextState;
  DWORD dwActivityID;
  DWORD dwActivitySize;
  DWORD dwActivityOffset;
  DWORD dwAgentFeatures;
  DWORD dwValidStates;
  DWORD dwValidNextStates;
};
static_assert(sizeof(LINEAGENTSTATUS) == 56);
using LPLINEAGENTSTATUS = LINEAGENTSTATUS*;

// The numeric ID is what a SetAgentActivity request sends back in dwActivityID; the name is for
// display and lies outside the entry.
struct LINEAGENTACTIVITYENTRY {
  DWORD dwID;
  DWORD dwNameSize;
  DWORD dwNameOffset;
};
static_assert(sizeof(LINEAGENTACTIVITYENTRY) == 12);
using LPLINEAGENTACTIVITYENTRY = LINEAGENTACTIVITYENTRY*;

struct LINEAGENTACTIVITYLIST {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwNumEntries;
  DWORD dwListSize;
  DWORD dwListOffset;
};
static_assert(sizeof(LINEAGENTACTIVITYLIST) == 24);
using LPLINEAGENTACTIVITYLIST = LINEAGENTACTIVITYLIST*;

// The handle takes 4 bytes (4 + 6 * 4 = 28), so it is a 32-bit value and not a pointer, and the
// entry has the same size in processes of different pointer width.
struct LINEAGENTENTRY {
  HAGENT hAgent;
  DWORD dwNameSize;
  DWORD dwNameOffset;
  DWORD dwIDSize;
  DWORD dwIDOffset;
  DWORD dwPINSize;
  DWORD dwPINOffset;
};
static_assert(sizeof(LINEAGENTENTRY) == 28);
using LPLINEAGENTENTRY = LINEAGENTENTRY*;

struct LINEAGENTLIST {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwNumEntries;
  DWORD dwListSize;
  DWORD dwListOffset;
};
static_assert(sizeof(LINEAGENTLIST) == 24);
using LPLINEAGENTLIST = LINEAGENTLIST*;

struct LINEAGENTINFO {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwAgentState;
  DWORD dwNextAgentState;
  DWORD dwMeasurementPeriod;
  // CURRENCY is a 64-bit integer scaled by 10,000, so a stored 12500 stands for 1.25. Reading it
  // as a plain integer or a double gives a wrong rate.
  CURRENCY cyOverallCallRate;
  DWORD dwNumberOfACDCalls;
  DWORD dwNumberOfIncomingCalls;
  DWORD dwNumberOfOutgoingCalls;
  DWORD dwTotalACDTalkTime;
  DWORD dwTotalACDCallTime;
  DWORD dwTotalACDWrapUpTime;
};
static_assert(sizeof(LINEAGENTINFO) == 56);
using LPLINEAGENTINFO = LINEAGENTINFO*;

// Entries here are self-contained: with no size and offset pairs, one can be copied out of its
// list without carrying any text along.
struct LINEAGENTSESSIONENTRY {
  HAGENTSESSION hAgentSession;
  HAGENT hAgent;
  GUID GroupID;
  DWORD dwWorkingAddressID;
};
static_assert(sizeof(LINEAGENTSESSIONENTRY) == 28);
using LPLINEAGENTSESSIONENTRY = LINEAGENTSESSIONENTRY*;

struct LINEAGENTSESSIONLIST {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwNumEntries;
  DWORD dwListSize;
  DWORD dwListOffset;
};
static_assert(sizeof(LINEAGENTSESSIONLIST) == 24);
using LPLINEAGENTSESSIONLIST = LINEAGENTSESSIONLIST*;

struct LINEAGENTSESSIONINFO {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwAgentSessionState;
  DWORD dwNextAgentSessionState;
  // This 8-byte member starts at offset 20, after five DWORDs. The packing of 4 keeps it there;
  // with 8-byte alignment it would move to 24 and the structure would grow from 76 to 80 bytes.
  DATE dateSessionStartTime;
  DWORD dwSessionDuration;
  DWORD dwNumberOfCalls;
  DWORD dwTotalTalkTime;
  DWORD dwAverageTalkTime;
  DWORD dwTotalCallTime;
  DWORD dwAverageCallTime;
  DWORD dwTotalWrapUpTime;
  DWORD dwAverageWrapUpTime;
  CURRENCY cyACDCallRate;
  DWORD dwLongestTimeToAnswer;
  DWORD dwAverageTimeToAnswer;
};
static_assert(sizeof(LINEAGENTSESSIONINFO) == 76);
using LPLINEAGENTSESSIONINFO = LINEAGENTSESSIONINFO*;

struct LINEQUEUEENTRY {
  DWORD dwQueueID;
  DWORD dwNameSize;
  DWORD dwNameOffset;
};
static_assert(sizeof(LINEQUEUEENTRY) == 12);
using LPLINEQUEUEENTRY = LINEQUEUEENTRY*;

struct LINEQUEUELIST {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwNumEntries;
  DWORD dwListSize;
  DWORD dwListOffset;
};
static_assert(sizeof(LINEQUEUELIST) == 24);
using LPLINEQUEUELIST = LINEQUEUELIST*;

// Thirteen plain DWORDs without any offset pair, so the whole result is the 52-byte fixed part.
// The queue is not named inside; the GetQueueInfo body holds its ID beside this structure.
struct LINEQUEUEINFO {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwMeasurementPeriod;
  DWORD dwTotalCallsQueued;
  DWORD dwCurrentCallsQueued;
  DWORD dwTotalCallsAbandoned;
  DWORD dwTotalCallsFlowedIn;
  DWORD dwTotalCallsFlowedOut;
  DWORD dwLongestEverWaitTime;
  DWORD dwCurrentLongestWaitTime;
  DWORD dwAverageWaitTime;
  DWORD dwFinalDisposition;
};
static_assert(sizeof(LINEQUEUEINFO) == 52);
using LPLINEQUEUEINFO = LINEQUEUEINFO*;

// One agent operation handed to a proxy handler; dwRequestType (LINEPROXYREQUEST_*) selects the
// body. Bodies that return a structure hold it in place, with its variable part following.
struct LINEPROXYREQUEST {
  // A request has this one size instead of the total, needed and used triple. The structures
  // embedded in the bodies bring their own triple.
  DWORD dwSize;
  DWORD dwClientMachineNameSize;
  DWORD dwClientMachineNameOffset;
  DWORD dwClientUserNameSize;
  DWORD dwClientUserNameOffset;
  DWORD dwClientAppAPIVersion;
  DWORD dwRequestType;
  // The bodies share the storage at offset 28, so reading a member other than the one
  // dwRequestType selects reinterprets unrelated data.
  union {
    struct {
      DWORD dwAddressID;
      LINEAGENTGROUPLIST GroupList;
    } SetAgentGroup;
    struct {
      DWORD dwAddressID;
      DWORD dwAgentState;
      DWORD dwNextAgentState;
    } SetAgentState;
    struct {
      DWORD dwAddressID;
      DWORD dwActivityID;
    } SetAgentActivity;
    struct {
      DWORD dwAddressID;
      // The structure starts at 28 + 4 = 32 and ends at 104, so data placed directly behind it
      // begins before sizeof(LINEPROXYREQUEST), which is 108. Locate it through the structure's
      // own offsets, not from the end of the request.
      LINEAGENTCAPS AgentCaps;
    } GetAgentCaps;
    struct {
      DWORD dwAddressID;
      LINEAGENTSTATUS AgentStatus;
    } GetAgentStatus;
    struct {
      DWORD dwAddressID;
      DWORD dwAgentExtensionIDIndex;
      // Size of the parameter block, distinct from the dwSize at the head of the request. Params
      // starts at offset 40 and its declared length of 1 is a placeholder, so 100 parameter bytes
      // reach offset 140.
      DWORD dwSize;
      BYTE Params[1];
    } AgentSpecific;
    struct {
      DWORD dwAddressID;
      LINEAGENTACTIVITYLIST ActivityList;
    } GetAgentActivityList;
    struct {
      DWORD dwAddressID;
      LINEAGENTGROUPLIST GroupList;
    } GetAgentGroupList;
    struct {
      // The new agent's handle is the outcome of this request, while the ID and PIN are its input.
      // In the bodies below, apart from CreateAgentSession, the leading handle names an existing
      // object instead.
      HAGENT hAgent;
      DWORD dwAgentIDSize;
      DWORD dwAgentIDOffset;
      DWORD dwAgentPINSize;
      DWORD dwAgentPINOffset;
    } CreateAgent;
    struct {
      HAGENT hAgent;
      DWORD dwAgentState;
      DWORD dwNextAgentState;
    } SetAgentStateEx;
    struct {
      HAGENT hAgent;
      DWORD dwMeasurementPeriod;
    } SetAgentMeasurementPeriod;
    struct {
      HAGENT hAgent;
      LINEAGENTINFO AgentInfo;
    } GetAgentInfo;
    struct {
      // The new session's handle is the outcome and comes first; the agent it belongs to is the
      // separate hAgent further down.
      HAGENTSESSION hAgentSession;
      DWORD dwAgentPINSize;
      DWORD dwAgentPINOffset;
      HAGENT hAgent;
      GUID GroupID;
      DWORD dwWorkingAddressID;
    } CreateAgentSession;
    struct {
      HAGENT hAgent;
      LINEAGENTSESSIONLIST SessionList;
    } GetAgentSessionList;
    struct {
      HAGENTSESSION hAgentSession;
      LINEAGENTSESSIONINFO SessionInfo;
    } GetAgentSessionInfo;
    struct {
      HAGENTSESSION hAgentSession;
      DWORD dwAgentSessionState;
      DWORD dwNextAgentSessionState;
    } SetAgentSessionState;
    struct {
      // The key is a 16-byte GUID here, so QueueList begins at 28 + 16 = 44 and not at 32 as the
      // structures behind a 4-byte key do.
      GUID GroupID;
      LINEQUEUELIST QueueList;
    } GetQueueList;
    struct {
      DWORD dwQueueID;
      DWORD dwMeasurementPeriod;
    } SetQueueMeasurementPeriod;
    struct {
      DWORD dwQueueID;
      LINEQUEUEINFO QueueInfo;
    } GetQueueInfo;
    struct {
      // There is no key in this body, so the list begins right at offset 28.
      LINEAGENTGROUPLIST GroupList;
    } GetGroupList;
  };
};
// 28-byte header; the largest body is GetAgentSessionInfo (4 + 76).
static_assert(offsetof(LINEPROXYREQUEST, SetAgentGroup) == 28);
static_assert(sizeof(LINEPROXYREQUEST) == 108);
using LPLINEPROXYREQUEST = LINEPROXYREQUEST*;

// The entries are plain DWORDs holding LINEPROXYREQUEST_* values, so three supported requests take
// 12 bytes.
struct LINEPROXYREQUESTLIST {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
  DWORD dwNumEntries;
  DWORD dwListSize;
  DWORD dwListOffset;
};
static_assert(sizeof(LINEPROXYREQUESTLIST) == 24);
using LPLINEPROXYREQUESTLIST = LINEPROXYREQUESTLIST*;

#pragma pack(pop)
