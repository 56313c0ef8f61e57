// The structures of the PBX's SOAP interface, as they travel (fields in wire order).
//
// A text the PBX may leave out (or send as nil) is a Text without value; an array it leaves
// out reads as empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pbxsoap {

using Text = std::optional<std::u16string>;

struct Info {
  Text type;
  int32_t vali = 0;
  Text vals;
};

struct No {
  Text type;
  Text cn;
  Text dn;
  Text e164;
  Text h323;
};

struct Group {
  Text group;
  bool active = false;
};

struct UserInfo {
  Text guid;
  bool active = false;
  int32_t state = 0;
  int32_t channel = 0;
  int32_t alert = 0;
  Text cn;
  Text dn;
  Text type;
  Text e164;
  Text h323;
  std::vector<Group> groups;
  std::vector<Info> info;
};

struct CallInfo {
  int32_t user = 0;
  int32_t call = 0;
  int32_t reg = 0;
  bool active = false;
  int32_t state = 0;
  std::vector<No> no;  // "No" on the wire
  Text msg;
  std::vector<Info> info;
};

struct RegInfo {
  bool active = false;
  int32_t user = 0;
  int32_t reg = 0;
  Text hw;
  Text soap;
  std::vector<Info> info;
};

struct AnyInfo {
  std::vector<UserInfo> user;
  std::vector<CallInfo> call;
  std::vector<RegInfo> reg;
  std::vector<Info> info;
};

struct VersionInfo {
  int32_t wsdlVersion = 0;
  Text gatekeeperId;
  Text location;
  Text firmwareVersion;
  Text serialNumber;
};

}  // namespace pbxsoap
