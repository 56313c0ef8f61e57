#include "reg_guids.h"

#include "platform/registry.h"

#include "tracelog.h"

namespace {

constexpr const WCHAR* kLineGuids = u"lineGUIDs";
constexpr const WCHAR* kPermanentLineId = u"permanentLineID";
constexpr DWORD kCnBytes = 512;

bool RefuseBadGuid(std::u16string_view guid) {
  if (IsPbxGuid(guid)) return false;
  DebugTrace(TRC_ERRORS, u"ERROR: refusing guid '%s': not 32 hex digits", std::u16string(guid).c_str());
  return true;
}

}  // namespace

RegGuids::RegGuids(PermLineTable& table) : m_table(table) { open(m_product, kLineGuids); }

bool RegGuids::WriteGuid(const std::u16string& guid, const PermLineRecord& record) {
  if (RefuseBadGuid(guid)) return false;
  // One commit for the key and its three values: enumeration writes this for every new user.
  platform::RegWriteBatch batch;
  RegKey entry(*this, guid.c_str());
  const bool idWritten = entry.writeDword(kPermanentLineId, record.permanentLineId);
  const bool activeWritten = entry.writeDword(u"active", record.active);
  const bool cnWritten = entry.writeString(u"cn", record.cn);
  if (const LONG rc = batch.Commit(); rc != ERROR_SUCCESS) {
    DebugTrace(TRC_ERRORS, u"ERROR: guid %s not stored: 0x%x", guid.c_str(), rc);
    return false;
  }
  return idWritten && activeWritten && cnWritten;
}

bool RegGuids::OnValue(LPCWSTR name, DWORD type, DWORD) {
  if (type != REG_DWORD || RefuseBadGuid(name)) return false;
  PermLineRecord record;
  if (!readDword(name, record.permanentLineId)) {
    DebugTrace(TRC_PROVIDER, u"readValue(%s) failed", name);
  } else if (record.permanentLineId == 0) {
    DebugTrace(TRC_PROVIDER, u"RegGuids: removing converted guid %s", name);
    removeValue(name);
    return false;
  } else {
    DebugTrace(TRC_PROVIDER, u"RegGuids: converting old-style pre-known guid(%s, permid=0x%lx)", name,
               record.permanentLineId);
    WriteGuid(name, record);
  }
  CheckConversion(name, record.permanentLineId);
  return false;
}

void RegGuids::CheckConversion(LPCWSTR guid, DWORD oldId) {
  RegKey entry(*this, guid);
  DWORD newId = 0;
  if (!entry.readDword(kPermanentLineId, newId)) {
    DebugTrace(TRC_ERRORS, u"ERROR: no converted entry present - guid %s", guid);
    return;
  }
  DebugTrace(TRC_PROVIDER, u"new style key also exists");
  if (newId == oldId) {
    DebugTrace(TRC_PROVIDER, u"and has same pid - mark it for deletion");
    writeDword(guid, 0);
  } else {
    DebugTrace(TRC_ERRORS, u"ERROR: new/old entry clash: permId (old/new) %d/%d: guid %s", oldId, newId, guid);
  }
}

bool RegGuids::OnKey(LPCWSTR name, const FILETIME&) {
  if (RefuseBadGuid(name)) return false;
  PermLineRecord record;
  RegKey entry(*this, name);
  entry.readDword(kPermanentLineId, record.permanentLineId);
  entry.readString(u"cn", record.cn, kCnBytes);
  DebugTrace(TRC_PROVIDER, u"RegGuids: pre-known guid(%s, permid=0x%lx. act=%d, cn=%s)", name,
             record.permanentLineId, record.active, record.cn.c_str());
  m_table.Add(name, record);
  return false;
}
