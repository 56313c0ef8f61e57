/*
 * Translates between cd elements of an XML tree and bit masks of forwarding modes, in both
 * directions. For reading, ReadCd copies an element's texts into a Cd, IsUsable tells whether a
 * mode can express it, and ForwardModeFromCd works out mode and caller. For writing, AddCdElement
 * derives the type from the mode and appends the element with its src. Both directions rest on the
 * same bit layout and on comparing numbers with the trunk prefix, so a mode survives the round
 * trip only with the same prefix. Nothing is kept between calls.
 */
#include "line_forward_cd.h"

#include "platform/text.h"
#include "tracelog.h"
#include "xml_encode_buf.h"

namespace linefwd {
namespace {

struct TypeMode {
  const char* type;
  DWORD dwBase;   // UNCOND, BUSY, NOANSW
  DWORD dwGroup;  // every mode of the type
};
// Each type owns one hex digit: base bit, then times 2 for INTERNAL, times 4 for EXTERNAL, times 8
// for SPECIFIC. For "cfb" that is 0x10, 0x20, 0x40, 0x80, together 0xF0. The masks 0x222, 0x444
// and 0x888 in the header depend on this layout.
constexpr TypeMode kTypes[] = {{"cfu", 0x1, 0xF}, {"cfb", 0x10, 0xF0}, {"cfnr", 0x100, 0xF00}};

// A missing attribute and an empty one look the same to the caller.
std::string Attrib(const xml_io& tree, uint16_t element, const char* name) {
  const char* value = tree.get_attrib(element, name);
  return value != nullptr ? std::string(value) : std::string();
}

std::u16string Wide(std::string_view utf8) { return platform::Utf8ToWide(utf8); }

// An ep element with its number under `parent`.
bool AddEp(xmlEncodeBuf& tree, uint16_t parent, std::string_view e164) {
  const uint16_t ep = tree.add_tag(parent, "ep");
  return ep != xml_io::kNone && tree.add_attrib(ep, "e164", tree.copy(e164)) != xml_io::kNone;
}

bool AddSrc(xmlEncodeBuf& tree, uint16_t cd, const char* type, std::string_view e164) {
  const uint16_t src = tree.add_tag(cd, "src");
  return src != xml_io::kNone && tree.add_attrib(src, "type", type) != xml_io::kNone && AddEp(tree, src, e164);
}

}  // namespace

ModeAndCaller ForwardModeFromCd(std::string_view type, std::string_view srcType, std::string_view srcE164,
                                std::string_view trunkPrefix) {
  DWORD dwBase = 0;
  for (const TypeMode& t : kTypes)
    if (type == t.type) dwBase = t.dwBase;
  // Tested before the prefix: with an empty trunk prefix, a diversion without a src number would
  // otherwise count as INTERNAL.
  if (srcE164.empty()) return {dwBase, {}};
  // "cfb" with "do" and the prefix gives 0x10 * 4 = 0x40; any src type other than "do" gives 0x20.
  // An unknown type has base 0 and stays 0.
  if (srcE164 == trunkPrefix) return {srcType == "do" ? dwBase * 4 : dwBase * 2, {}};
  return {dwBase << 3, std::string(srcE164)};
}

const char* CdTypeFromMode(DWORD dwMode) {
  // The first group with a bit set wins, so 0x11 yields "cfu".
  for (const TypeMode& t : kTypes)
    if ((dwMode & t.dwGroup) != 0) return t.type;
  DebugTrace(TRC_ERRORS, u"invalid type fwd mode 0x%x - neither cfu, nor cfb, nor cfnr", dwMode);
  return nullptr;
}

bool IsSpecific(const Cd& cd, std::string_view trunkPrefix) {
  return !cd.srcE164.empty() && cd.srcE164 != trunkPrefix;
}

bool IsUsable(const Cd& cd, std::string_view trunkPrefix) {
  return cd.h323.empty() && cd.srcH323.empty() && !(cd.srcType == "dont" && IsSpecific(cd, trunkPrefix));
}

bool ReadCd(const xml_io& tree, uint16_t index, Cd& cd) {
  // Clears what an earlier read left behind; after a false return only the type is filled in.
  cd = Cd{};
  cd.type = Attrib(tree, index, "type");
  const uint16_t ep = tree.get_tag(index, "ep");
  if (ep == xml_io::kNone) {
    DebugTrace(TRC_PROVIDER, u"  invalid cd type %s - no ep tag", Wide(cd.type));
    return false;
  }
  cd.ep = ep;
  cd.e164 = Attrib(tree, ep, "e164");
  cd.h323 = Attrib(tree, ep, "h323");
  const uint16_t src = tree.get_tag(index, "src");
  if (src == xml_io::kNone) return true;
  const uint16_t srcEp = tree.get_tag(src, "ep");
  if (srcEp == xml_io::kNone) {
    DebugTrace(TRC_ERRORS, u"  invalid cd type %s - src but no ep tag inside", Wide(cd.type));
    // Still a readable cd: hasSrc stays false and the src texts stay empty, as if there were no
    // src.
    return true;
  }
  cd.hasSrc = true;
  cd.src = src;
  cd.srcType = Attrib(tree, src, "type");
  cd.srcE164 = Attrib(tree, srcEp, "e164");
  cd.srcH323 = Attrib(tree, srcEp, "h323");
  return true;
}

bool AddCdElement(xmlEncodeBuf& tree, uint16_t parent, DWORD dwMode, std::string_view destination,
                  std::string_view caller, std::string_view trunkPrefix) {
  const char* type = CdTypeFromMode(dwMode);
  if (type == nullptr) return false;
  const uint16_t cd = tree.add_tag(parent, "cd");
  if (cd == xml_io::kNone || tree.add_attrib(cd, "type", type) == xml_io::kNone || !AddEp(tree, cd, destination))
    return false;
  // INTERNAL and EXTERNAL come before the caller, which is ignored for them. On a false return the
  // tree may already hold part of the cd.
  if ((dwMode & kInternalModes) != 0) return AddSrc(tree, cd, "dont", trunkPrefix);
  if ((dwMode & kExternalModes) != 0) return AddSrc(tree, cd, "do", trunkPrefix);
  if (!caller.empty()) return AddSrc(tree, cd, "do", caller);
  return true;
}

}  // namespace linefwd
