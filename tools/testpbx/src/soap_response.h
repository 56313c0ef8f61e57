// Writes the PBX's answers: SOAP 1.1 RPC/encoded envelopes with typed values, encoded arrays of
// the interface's structures, and SOAP faults.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testpbx/test_pbx.h"

namespace testpbx {

// A UserInfo item as it goes on the wire. The end of an initial user list is an item with an
// empty cn and no other texts.
struct UserRecord {
  User user;
  bool endOfList = false;
};

// A CallInfo item: one leg as one session sees it.
struct CallRecord {
  int32_t user = 0;  // the session's user handle of the leg's user
  Leg leg;
  bool active = true;
};

class ResponseWriter {
 public:
  // The answer element is <operation>Response in `ns`; structure types are in `methodNs`.
  ResponseWriter(std::string_view ns, std::string_view methodNs, std::string_view operation);

  ResponseWriter& Int(std::string_view name, int value);
  ResponseWriter& Bool(std::string_view name, bool value);
  ResponseWriter& String(std::string_view name, const std::optional<std::string>& value);
  ResponseWriter& Users(std::string_view name, const std::vector<UserRecord>& users);
  // The Poll answer: an AnyInfo with its user and call arrays (absent when empty); reg and info
  // are always absent.
  ResponseWriter& AnyInfo(std::string_view name, const std::vector<UserRecord>& users,
                          const std::vector<CallRecord>& calls);

  std::string Finish();

 private:
  void Open(std::string_view name, std::string_view type);
  void Close(std::string_view name);
  void UserItem(const UserRecord& record);
  void CallItem(const CallRecord& record);
  void NoItem(std::string_view type, const Party& party);
  void InfoItem(std::string_view type, int vali, const std::string& vals);
  void ArrayStart(std::string_view name, std::string_view type, size_t count);
  void Nil(std::string_view name);

  std::string out_;
  std::string operation_;
};

std::string FaultEnvelope(std::string_view faultCode, std::string_view faultString);

}  // namespace testpbx
