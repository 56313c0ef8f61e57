/*
 * Holds the lines, phones, agent activities and agent groups of one provider and moves them to and
 * from a single sequential stream. The stream carries no counts for these four lists; the counts
 * are stored as named values through m_pSP, so SaveAll and LoadChildren have to agree on order as
 * well as on numbers. Records are moved under Guarded, which turns an exception into a trace and a
 * false result, so one bad record does not end the whole pass. Lines and phones get a pointer to
 * the device when they are added and find each other through FindLine and FindPhone.
 */
#include "ui_device.h"

#include <exception>

#include "platform/diag.h"
#include "platform/format.h"
#include "regstream.h"
#include "spui.h"

using tsplib::TStream;

namespace tsplibui {

// Nothing is undone when action throws: the stream stays where it stopped and fields already read
// keep their new values. Exceptions that do not derive from std::exception pass through to the
// caller.
bool Guarded(bool reading, const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const std::exception& e) {
    OutputDebugStringW(platform::FormatW(reading ? u"Caught exception [%S] reading information from stream\n"
                                                 : u"Caught exception [%S] writing information to stream\n",
                                         e.what())
                           .c_str());
    return false;
  }
}

bool GuardedRead(_tspuiBaseObject& object, TStream& stream) {
  return Guarded(true, [&] { object.read(stream); });
}

bool GuardedWrite(const _tspuiBaseObject& object, TStream& stream) {
  return Guarded(false, [&] { object.write(stream); });
}

}  // namespace tsplibui

namespace {

constexpr const WCHAR* kLineCount = u"LineCount";
constexpr const WCHAR* kPhoneCount = u"PhoneCount";
constexpr const WCHAR* kActivityCount = u"AgentActivityCount";
constexpr const WCHAR* kGroupCount = u"AgentGroupCount";

}  // namespace

// The lists are emptied here in the body because the children's destructors call back into
// FindPhone and FindLine, which need both vectors alive. When the phones go, FindLine finds no
// line any more.
CTSPUIDevice::~CTSPUIDevice() {
  // Lines first: each lets go of its phone while the phones are still there.
  while (!m_arrLines.empty()) m_arrLines.pop_back();
  while (!m_arrPhones.empty()) m_arrPhones.pop_back();
}

TStream& CTSPUIDevice::write(TStream& stream) const { return stream << m_dwProviderId; }

// Meant for a device that has no children yet. The id in the stream is compared with the device's
// own and then dropped; m_dwProviderId is not overwritten.
TStream& CTSPUIDevice::read(TStream& stream) {
  BRENMOOR_ASSERT(m_arrLines.empty() && m_arrPhones.empty());
  DWORD dwProviderId = 0;
  stream >> dwProviderId;
  BRENMOOR_ASSERT(dwProviderId == m_dwProviderId);
  return stream;
}

// Null tells the caller that there is no stream to use: either the provider object is missing, or
// UseZorUI under device id 0 is absent or zero.
std::unique_ptr<TStream> CTSPUIDevice::OpenStream() {
  if (m_pSP == nullptr || m_pSP->GetDeviceDWORD(0, u"UseZorUI", 0) == 0) return nullptr;
  return std::make_unique<tsplib::TRegstream>(m_dwProviderId, m_pSP->GetProviderKeyName());
}

// Takes ownership. The device pointer is set before the line enters the list, because the line's
// association code and its address creation go through it.
void CTSPUIDevice::AddLine(std::unique_ptr<CTSPUILineConnection> pLine) {
  pLine->SetDevice(this);
  m_arrLines.push_back(std::move(pLine));
}

void CTSPUIDevice::AddPhone(std::unique_ptr<CTSPUIPhoneConnection> pPhone) {
  pPhone->SetDevice(this);
  m_arrPhones.push_back(std::move(pPhone));
}

// The list keeps ownership, so the pointer is good only as long as the line stays in it. With
// duplicate ids the first line added wins.
CTSPUILineConnection* CTSPUIDevice::FindLine(DWORD dwDeviceId) const {
  for (const auto& pLine : m_arrLines)
    if (pLine && pLine->GetDeviceID() == dwDeviceId) return pLine.get();
  return nullptr;
}

CTSPUIPhoneConnection* CTSPUIDevice::FindPhone(DWORD dwDeviceId) const {
  for (const auto& pPhone : m_arrPhones)
    if (pPhone && pPhone->GetDeviceID() == dwDeviceId) return pPhone.get();
  return nullptr;
}

// Makes dwCount objects of the class registered with the provider. If one cannot be created, the
// loop ends, as its record could not be consumed and the following ones would be read from the
// wrong place. A child whose read throws is still added, with what it had read by then.
template <class T, class Add>
void CTSPUIDevice::ReadChildren(DWORD dwCount, const CRuntimeClass* pClass, TStream& stream, Add add) {
  for (DWORD i = 0; i < dwCount; ++i) {
    std::unique_ptr<T> pChild = CreateObjectAs<T>(pClass);
    if (pChild == nullptr) return;
    // Tied to the device before it reads itself: a line makes its addresses of the device's class.
    pChild->SetDevice(this);
    tsplibui::GuardedRead(*pChild, stream);
    add(std::move(pChild));
  }
}

// Takes the records in the order SaveAll writes them: lines, phones, activities, groups. A count
// that is not stored reads as 0, so that list stays empty.
void CTSPUIDevice::LoadChildren(TStream& stream) {
  ReadChildren<CTSPUILineConnection>(m_pSP->GetDeviceDWORD(m_dwProviderId, kLineCount, 0), m_pSP->GetLineClass(),
                                     stream, [this](auto pLine) { AddLine(std::move(pLine)); });
  ReadChildren<CTSPUIPhoneConnection>(m_pSP->GetDeviceDWORD(m_dwProviderId, kPhoneCount, 0), m_pSP->GetPhoneClass(),
                                      stream, [this](auto pPhone) { AddPhone(std::move(pPhone)); });
  const DWORD dwActivities = m_pSP->GetDeviceDWORD(m_dwProviderId, kActivityCount, 0);
  for (DWORD i = 0; i < dwActivities; ++i) {
    tsplibui::AgentActivity activity;
    const bool fRead = tsplibui::Guarded(true, [&] { stream >> activity.dwId >> activity.name; });
    BRENMOOR_ASSERT_MSG(fRead, "agent activity dropped");
    // Unlike a line or phone, an activity that was read only in part is not kept.
    if (fRead) m_arrActivities.push_back(std::move(activity));
  }
  const DWORD dwGroups = m_pSP->GetDeviceDWORD(m_dwProviderId, kGroupCount, 0);
  for (DWORD i = 0; i < dwGroups; ++i) {
    tsplibui::AgentGroup group;
    const bool fRead = tsplibui::Guarded(true, [&] {
      for (DWORD& id : group.dwGroupId) stream >> id;
      stream >> group.name;
    });
    BRENMOOR_ASSERT_MSG(fRead, "agent group dropped");
    if (fRead) m_arrGroups.push_back(std::move(group));
  }
}

// The stream gets the device's record, then the children with nothing between them: two lines and
// one phone give device, line, line, phone. The counts are taken from the lists and not from the
// writes that succeeded, so a failed write does not lower them.
void CTSPUIDevice::SaveAll(TStream& stream) {
  tsplibui::GuardedWrite(*this, stream);
  m_pSP->SetDeviceDWORD(m_dwProviderId, kLineCount, GetLineCount());
  m_pSP->SetDeviceDWORD(m_dwProviderId, kPhoneCount, GetPhoneCount());
  m_pSP->SetDeviceDWORD(m_dwProviderId, kActivityCount, static_cast<DWORD>(m_arrActivities.size()));
  m_pSP->SetDeviceDWORD(m_dwProviderId, kGroupCount, static_cast<DWORD>(m_arrGroups.size()));
  for (const auto& pLine : m_arrLines) tsplibui::GuardedWrite(*pLine, stream);
  for (const auto& pPhone : m_arrPhones) tsplibui::GuardedWrite(*pPhone, stream);
  for (const auto& activity : m_arrActivities)
    tsplibui::Guarded(false, [&] { stream << activity.dwId << std::u16string_view(activity.name); });
  for (const auto& group : m_arrGroups)
    tsplibui::Guarded(false, [&] {
      for (DWORD id : group.dwGroupId) stream << id;
      stream << std::u16string_view(group.name);
    });
}
