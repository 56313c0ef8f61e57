// Request types and request states of the asynchronous requests (request.h).
//
// A request type names the TSPI operation a request carries (one request class each); the
// connection's handler map dispatches on it. The numbers are fixed: handler tables and traces
// of the provider use them.
#pragma once

#include "platform/types.h"

constexpr DWORD REQUEST_ACCEPT = 1;
constexpr DWORD REQUEST_ADDTOCONFERENCE = 2;
constexpr DWORD REQUEST_ANSWER = 3;
constexpr DWORD REQUEST_BLINDTRANSFER = 4;
constexpr DWORD REQUEST_COMPLETECALL = 5;
constexpr DWORD REQUEST_COMPLETETRANSFER = 6;
constexpr DWORD REQUEST_DIAL = 7;
constexpr DWORD REQUEST_DROPCALL = 8;
constexpr DWORD REQUEST_FORWARD = 9;
constexpr DWORD REQUEST_HOLD = 10;
constexpr DWORD REQUEST_MAKECALL = 11;
constexpr DWORD REQUEST_PARK = 12;
constexpr DWORD REQUEST_PICKUP = 13;
constexpr DWORD REQUEST_REDIRECT = 14;
constexpr DWORD REQUEST_REMOVEFROMCONFERENCE = 15;
constexpr DWORD REQUEST_SECURECALL = 16;
constexpr DWORD REQUEST_SENDUSERINFO = 17;
constexpr DWORD REQUEST_SETCALLPARAMS = 18;
constexpr DWORD REQUEST_SETTERMINAL = 19;
constexpr DWORD REQUEST_SETUPCONFERENCE = 20;
constexpr DWORD REQUEST_SETUPTRANSFER = 21;
constexpr DWORD REQUEST_SWAPHOLD = 22;
constexpr DWORD REQUEST_UNCOMPLETECALL = 23;
constexpr DWORD REQUEST_UNHOLD = 24;
constexpr DWORD REQUEST_UNPARK = 25;
constexpr DWORD REQUEST_SETMEDIACONTROL = 26;
constexpr DWORD REQUEST_PREPAREADDTOCONFERENCE = 27;
constexpr DWORD REQUEST_GENERATEDIGITS = 28;
constexpr DWORD REQUEST_GENERATETONE = 29;
constexpr DWORD REQUEST_RELEASEUSERINFO = 30;
constexpr DWORD REQUEST_SETCALLDATA = 31;
constexpr DWORD REQUEST_SETQUALITYOFSERVICE = 32;
constexpr DWORD REQUEST_SETCALLTREATMENT = 33;
constexpr DWORD REQUEST_SETLINEDEVSTATUS = 34;
constexpr DWORD REQUEST_SETBUTTONINFO = 35;
constexpr DWORD REQUEST_SETDISPLAY = 36;
constexpr DWORD REQUEST_SETGAIN = 37;
constexpr DWORD REQUEST_SETHOOKSWITCH = 38;
constexpr DWORD REQUEST_SETLAMPINFO = 39;
constexpr DWORD REQUEST_SETRING = 40;
constexpr DWORD REQUEST_SETVOLUME = 41;
constexpr DWORD REQUEST_SETPHONEDATA = 42;
constexpr DWORD REQUEST_GETPHONEDATA = 43;
constexpr DWORD REQUEST_SETAGENTGROUP = 44;
constexpr DWORD REQUEST_SETAGENTSTATE = 45;
constexpr DWORD REQUEST_SETAGENTACTIVITY = 46;
constexpr DWORD REQUEST_AGENTSPECIFIC = 47;

// Matches every type in the queue searches (FindRequest, RemovePendingRequests, ...).
constexpr DWORD REQUEST_ALL = 0xFFFF;

// Request states. Any other value is a step of the handler's own.
constexpr DWORD REQSTATE_NOTSTARTED = 0xFFFF0002;  // queued, never dispatched
constexpr DWORD REQSTATE_INITIAL = 0;              // dispatched; the handler starts here
constexpr DWORD REQSTATE_PROCESSING = 0xFFFF0001;  // transient: a handler's work is in progress
constexpr DWORD REQSTATE_COMPLETED = 0xFFFF0003;   // completed and out of the queue
