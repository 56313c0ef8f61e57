// The configuration dialog's resources: the control ids of dialog 101, the string table and the
// product texts of the version line.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

namespace uires {

inline constexpr int IDD_CONFIG = 101;
inline constexpr int IDC_TEMPLATE = 1006;
inline constexpr int IDC_PASSWORD = 1007;
inline constexpr int IDC_ACCOUNT = 1008;
inline constexpr int IDC_HOST = 1009;
inline constexpr int IDC_PORT = 1012;
inline constexpr int IDC_PROGRESS = 1013;
inline constexpr int IDC_ST_GATEWAY = 1014;
inline constexpr int IDC_ST_ACCOUNT = 1016;
inline constexpr int IDC_ST_PORT = 1017;
inline constexpr int IDC_ST_USER = 1018;
inline constexpr int IDC_USER = 1019;
inline constexpr int IDC_VERIFY = 1020;
inline constexpr int IDC_ST_GW = 1021;
inline constexpr int IDC_ST_PBX = 1022;
inline constexpr int IDC_NONSTDPORT = 1023;
inline constexpr int IDC_NAME_CN = 1024;
inline constexpr int IDC_NAME_NICK = 1025;
inline constexpr int IDC_NAME_NUMBER = 1026;
inline constexpr int IDC_NAME_TEMPLATE = 1027;
inline constexpr int IDC_CONTROL_SELECTED = 1028;
inline constexpr int IDC_CONTROL_ALL = 1029;
inline constexpr int IDC_MONITOR_ALL = 1030;
inline constexpr int IDC_VERSION = 1033;

// The six status boxes in the order the data exchange takes them.
inline constexpr int kStatusIds[6] = {IDC_ST_GATEWAY, IDC_ST_ACCOUNT, IDC_ST_PORT, IDC_ST_USER, IDC_ST_GW, IDC_ST_PBX};

// Messages of the string table.
inline constexpr int IDS_NO_HOST = 106;
inline constexpr int IDS_BAD_HOST = 107;
inline constexpr int IDS_SAVE_ANYWAY = 110;
inline constexpr int IDS_NOT_A_PBX = 112;
inline constexpr int IDS_BAD_USER = 118;
inline constexpr int IDS_NO_USER = 119;
inline constexpr int IDS_CONFIG_OK = 120;
inline constexpr int IDS_NO_ACCESS = 121;
inline constexpr int IDS_NO_TEMPLATE = 122;
inline constexpr int IDS_FIXED_TEMPLATE = 123;
inline constexpr int IDS_VERIFY_FIRST = 124;
inline constexpr int IDS_SECOND_INSTANCE = 125;
inline constexpr int IDS_CONFIG_OK_LOCATION = 126;
inline constexpr int IDS_OUTDATED = 127;

// The text of a string-table entry ("" for an unknown id).
LPCWSTR LoadUiString(int id);
// The entry with "%1".."%3" replaced by the arguments given.
std::u16string FormatUiString(int id, std::u16string_view a1 = {}, std::u16string_view a2 = {},
                              std::u16string_view a3 = {});

inline constexpr const WCHAR* kDialogTitle = u"morvaselkin PBX ZOR Configuration";
inline constexpr const WCHAR* kProductName = u"morvaselkin PBX TAPI Service Provider";
inline constexpr const WCHAR* kBuildKind = u"dvl ";
inline constexpr const WCHAR* kBuildId = u"09-5993";
inline constexpr const WCHAR* kCopyright = u"Copyright \u00A9 morvaselkin";

// The fixed line-name templates.
inline constexpr const WCHAR* kNameTemplate = u"morvaselkin\u00AE PBX - %c";
inline constexpr const WCHAR* kNicknameTemplate = u"morvaselkin\u00AE PBX - %h";
inline constexpr const WCHAR* kNumberTemplate = u"morvaselkin\u00AE PBX - %e";

// What a fresh dialog offers. No password is built in: a fresh dialog's password is empty.
inline constexpr const WCHAR* kDefaultAccount = u"admin";
inline constexpr const WCHAR* kDefaultPbxHost = u"";
inline constexpr DWORD kDefaultPort = 80;

}  // namespace uires
