/*
 * Checks the variable-sized TAPI structures a provider has filled in and describes each breach as
 * text. Static tables give a structure's fixed size by version and the size and offset fields of
 * the blocks behind it. A Checker takes the layout for the kind, reads the buffer through a
 * bounds-checking view, and tests the three leading sizes before the blocks, because the used size
 * found there limits where a block may end. An empty result means no breach was found.
 */
#include "tapihost/struct_checker.h"

#include <cstring>
#include <span>

#include "platform/tapi.h"
#include "tapihost/names.h"

namespace tapihost {
namespace {

// What a block holds decides what is checked inside it.
enum class Content {
  Data,      // bytes: only placement is checked
  Wide,      // wide text (TSPI structures are Unicode)
  ByFormat,  // text in the structure's dwStringFormat
};

// Describes one variable block by the positions of its two fields in the structure. The name is
// the part both field names share; findings put "dw" before it and "Size" or "Offset" after it.
struct Block {
  const char* name;  // "LineName" for dwLineNameSize / dwLineNameOffset
  size_t sizeField;
  size_t offsetField;
  Content content;
};

// The fixed size from a TSPI version on; newest first, the last entry covers every version.
struct VersionSize {
  DWORD fromVersion;
  DWORD size;
};

// Offset 0 can serve as the marker because these structures begin with dwTotalSize, so
// dwStringFormat is never there.
constexpr size_t kNoFormat = 0;

// The spans refer to the static arrays below and do not own them.
struct Layout {
  const char* name;
  std::span<const VersionSize> sizes;
  size_t formatField;  // offset of dwStringFormat, or kNoFormat
  std::span<const Block> blocks;
};

// Builds a Block from the shared part of the names: LineName in LINEDEVCAPS gives "LineName" with
// the offsets of dwLineNameSize and dwLineNameOffset. A misspelt field fails to compile.
#define TAPIHOST_BLOCK(S, field, content) \
  Block { #field, offsetof(S, dw##field##Size), offsetof(S, dw##field##Offset), Content::content }

// clang-format off
const VersionSize kVarStringSizes[] = {{0, 24}};
const Block kVarStringBlocks[] = {
    TAPIHOST_BLOCK(VARSTRING, String, ByFormat)};
const Layout kVarString{"VARSTRING", kVarStringSizes, offsetof(VARSTRING, dwStringFormat), kVarStringBlocks};

// Written as numbers because sizeof knows just the one version the headers are compiled for.
// Version 0x00020001 finds 252 here, 0x00010003 falls through to 236.
const VersionSize kLineDevCapsSizes[] = {{0x00030000, 292}, {0x00020000, 252}, {0x00010004, 240}, {0, 236}};
// Provider, switch and line name follow dwStringFormat; the terminal text and device classes are
// taken as wide whatever that field says.
const Block kLineDevCapsBlocks[] = {
    TAPIHOST_BLOCK(LINEDEVCAPS, ProviderInfo, ByFormat), TAPIHOST_BLOCK(LINEDEVCAPS, SwitchInfo, ByFormat),
    TAPIHOST_BLOCK(LINEDEVCAPS, LineName, ByFormat), TAPIHOST_BLOCK(LINEDEVCAPS, TerminalCaps, Data),
    TAPIHOST_BLOCK(LINEDEVCAPS, TerminalText, Wide), TAPIHOST_BLOCK(LINEDEVCAPS, DevSpecific, Data),
    TAPIHOST_BLOCK(LINEDEVCAPS, DeviceClasses, Wide)};
const Layout kLineDevCaps{"LINEDEVCAPS", kLineDevCapsSizes, offsetof(LINEDEVCAPS, dwStringFormat), kLineDevCapsBlocks};

const VersionSize kLineDevStatusSizes[] = {{0x00020000, 88}, {0, 76}};
const Block kLineDevStatusBlocks[] = {
    TAPIHOST_BLOCK(LINEDEVSTATUS, TerminalModes, Data), TAPIHOST_BLOCK(LINEDEVSTATUS, DevSpecific, Data),
    TAPIHOST_BLOCK(LINEDEVSTATUS, AppInfo, Data)};
const Layout kLineDevStatus{"LINEDEVSTATUS", kLineDevStatusSizes, kNoFormat, kLineDevStatusBlocks};

const VersionSize kLineAddressCapsSizes[] = {{0x00020000, 228}, {0x00010004, 180}, {0, 176}};
const Block kLineAddressCapsBlocks[] = {
    TAPIHOST_BLOCK(LINEADDRESSCAPS, Address, Wide), TAPIHOST_BLOCK(LINEADDRESSCAPS, DevSpecific, Data),
    // Completion messages are fixed-width entries, not one terminated text.
    TAPIHOST_BLOCK(LINEADDRESSCAPS, CompletionMsgText, Data),
    TAPIHOST_BLOCK(LINEADDRESSCAPS, CallTreatmentList, Data),
    TAPIHOST_BLOCK(LINEADDRESSCAPS, DeviceClasses, Wide)};
const Layout kLineAddressCaps{"LINEADDRESSCAPS", kLineAddressCapsSizes, kNoFormat, kLineAddressCapsBlocks};

const VersionSize kLineAddressStatusSizes[] = {{0, 64}};
const Block kLineAddressStatusBlocks[] = {
    TAPIHOST_BLOCK(LINEADDRESSSTATUS, Forward, Data), TAPIHOST_BLOCK(LINEADDRESSSTATUS, TerminalModes, Data),
    TAPIHOST_BLOCK(LINEADDRESSSTATUS, DevSpecific, Data)};
const Layout kLineAddressStatus{"LINEADDRESSSTATUS", kLineAddressStatusSizes, kNoFormat, kLineAddressStatusBlocks};

const VersionSize kLineCallInfoSizes[] = {{0x00030000, 344}, {0x00020000, 324}, {0, 296}};
// The party ids, names and other texts must end in a NUL; the blocks marked Data, Display and
// UserUserInfo among them, are checked for their place only.
const Block kLineCallInfoBlocks[] = {
    TAPIHOST_BLOCK(LINECALLINFO, CallerID, Wide), TAPIHOST_BLOCK(LINECALLINFO, CallerIDName, Wide),
    TAPIHOST_BLOCK(LINECALLINFO, CalledID, Wide), TAPIHOST_BLOCK(LINECALLINFO, CalledIDName, Wide),
    TAPIHOST_BLOCK(LINECALLINFO, ConnectedID, Wide), TAPIHOST_BLOCK(LINECALLINFO, ConnectedIDName, Wide),
    TAPIHOST_BLOCK(LINECALLINFO, RedirectionID, Wide), TAPIHOST_BLOCK(LINECALLINFO, RedirectionIDName, Wide),
    TAPIHOST_BLOCK(LINECALLINFO, RedirectingID, Wide), TAPIHOST_BLOCK(LINECALLINFO, RedirectingIDName, Wide),
    TAPIHOST_BLOCK(LINECALLINFO, AppName, Wide), TAPIHOST_BLOCK(LINECALLINFO, DisplayableAddress, Wide),
    TAPIHOST_BLOCK(LINECALLINFO, CalledParty, Wide), TAPIHOST_BLOCK(LINECALLINFO, Comment, Wide),
    TAPIHOST_BLOCK(LINECALLINFO, Display, Data), TAPIHOST_BLOCK(LINECALLINFO, UserUserInfo, Data),
    TAPIHOST_BLOCK(LINECALLINFO, HighLevelComp, Data), TAPIHOST_BLOCK(LINECALLINFO, LowLevelComp, Data),
    TAPIHOST_BLOCK(LINECALLINFO, ChargingInfo, Data), TAPIHOST_BLOCK(LINECALLINFO, TerminalModes, Data),
    TAPIHOST_BLOCK(LINECALLINFO, DevSpecific, Data), TAPIHOST_BLOCK(LINECALLINFO, CallData, Data),
    TAPIHOST_BLOCK(LINECALLINFO, SendingFlowspec, Data), TAPIHOST_BLOCK(LINECALLINFO, ReceivingFlowspec, Data)};
const Layout kLineCallInfo{"LINECALLINFO", kLineCallInfoSizes, kNoFormat, kLineCallInfoBlocks};

const VersionSize kLineCallStatusSizes[] = {{0x00020000, 56}, {0, 36}};
const Block kLineCallStatusBlocks[] = {
    TAPIHOST_BLOCK(LINECALLSTATUS, DevSpecific, Data)};
const Layout kLineCallStatus{"LINECALLSTATUS", kLineCallStatusSizes, kNoFormat, kLineCallStatusBlocks};

const VersionSize kLineAgentCapsSizes[] = {{0, 72}};
const Block kLineAgentCapsBlocks[] = {
    TAPIHOST_BLOCK(LINEAGENTCAPS, AgentHandlerInfo, Wide),
    TAPIHOST_BLOCK(LINEAGENTCAPS, AgentExtensionIDList, Data)};
const Layout kLineAgentCaps{"LINEAGENTCAPS", kLineAgentCapsSizes, kNoFormat, kLineAgentCapsBlocks};

const VersionSize kLineAgentStatusSizes[] = {{0, 56}};
const Block kLineAgentStatusBlocks[] = {
    TAPIHOST_BLOCK(LINEAGENTSTATUS, GroupList, Data), TAPIHOST_BLOCK(LINEAGENTSTATUS, Activity, Wide)};
const Layout kLineAgentStatus{"LINEAGENTSTATUS", kLineAgentStatusSizes, kNoFormat, kLineAgentStatusBlocks};

const VersionSize kLineAgentActivityListSizes[] = {{0, 24}};
const Block kLineAgentActivityListBlocks[] = {
    TAPIHOST_BLOCK(LINEAGENTACTIVITYLIST, List, Data)};
const Layout kLineAgentActivityList{"LINEAGENTACTIVITYLIST", kLineAgentActivityListSizes, kNoFormat, kLineAgentActivityListBlocks};

const VersionSize kLineAgentGroupListSizes[] = {{0, 24}};
const Block kLineAgentGroupListBlocks[] = {
    TAPIHOST_BLOCK(LINEAGENTGROUPLIST, List, Data)};
const Layout kLineAgentGroupList{"LINEAGENTGROUPLIST", kLineAgentGroupListSizes, kNoFormat, kLineAgentGroupListBlocks};
// clang-format on

const Layout& LayoutOf(StructKind kind) {
  switch (kind) {
    case StructKind::VarString: return kVarString;
    case StructKind::LineDevCaps: return kLineDevCaps;
    case StructKind::LineDevStatus: return kLineDevStatus;
    case StructKind::LineAddressCaps: return kLineAddressCaps;
    case StructKind::LineAddressStatus: return kLineAddressStatus;
    case StructKind::LineCallInfo: return kLineCallInfo;
    case StructKind::LineCallStatus: return kLineCallStatus;
    case StructKind::LineAgentCaps: return kLineAgentCaps;
    case StructKind::LineAgentStatus: return kLineAgentStatus;
    case StructKind::LineAgentActivityList: return kLineAgentActivityList;
    case StructKind::LineAgentGroupList: return kLineAgentGroupList;
  }
  // Reached only by a value without a case above; it keeps the function from ending without a
  // result.
  return kVarString;
}

// Takes the first entry the version reaches, which is right only while the table runs from newest
// to oldest. An entry from version 0 matches everything, so the last line serves a table without
// one; the table must not be empty.
DWORD FixedSizeOf(const Layout& layout, DWORD version) {
  for (const VersionSize& entry : layout.sizes)
    if (version >= entry.fromVersion) return entry.size;
  return layout.sizes.back().size;
}

// Reads what a provider wrote; never outside the buffer.
class StructView {
 public:
  StructView(const void* data, size_t size) : bytes_(static_cast<const BYTE*>(data)), size_(size) {}
  // Compares by subtraction so that a huge length cannot overflow a sum; the first test keeps
  // size_ - offset from going below zero.
  bool Has(size_t offset, size_t length) const { return offset <= size_ && length <= size_ - offset; }
  // A field outside the buffer reads as 0. Copying the bytes avoids any demand on the alignment of
  // the provider's data.
  DWORD Dword(size_t offset) const {
    DWORD value = 0;
    if (Has(offset, sizeof value)) std::memcpy(&value, bytes_ + offset, sizeof value);
    return value;
  }
  // Looks at the last character alone: with end 100 and unit 2, bytes 98 and 99 must be zero. It
  // does no bounds check, so the caller must first have shown that the block lies in the buffer
  // and holds at least one unit.
  bool EndsInNul(uint64_t end, size_t unit) const {
    size_t at = static_cast<size_t>(end) - unit;
    for (size_t i = 0; i < unit; ++i)
      if (bytes_[at + i] != 0) return false;
    return true;
  }

 private:
  const BYTE* bytes_;
  size_t size_;
};

// Serves for one check: Run moves the findings out at its end.
class Checker {
 public:
  Checker(const Layout& layout, const void* data, size_t bufferSize, DWORD version)
      : layout_(layout), view_(data, bufferSize), bufferSize_(bufferSize),
        fixed_(FixedSizeOf(layout, version)), version_(version) {}

  std::vector<std::string> Run() {
    // Without room for the total, needed and used sizes, 12 bytes, their reads would give zeros
    // and a string of misleading findings, so this one stands alone.
    if (!view_.Has(0, 3 * sizeof(DWORD))) {
      Report(std::string(layout_.name) + ": a buffer of " + std::to_string(bufferSize_) +
             " bytes has no room for its sizes");
      return std::move(findings_);
    }
    // Must come before the blocks, since it sets used_, which is still 0 until then.
    CheckSizes();
    // Blocks are checked only when the fixed part with their fields was really given.
    if (fixed_ <= bufferSize_) {
      // Structures without a format field count as Unicode; the value matters only to ByFormat
      // blocks.
      DWORD format = layout_.formatField == kNoFormat ? STRINGFORMAT_UNICODE : view_.Dword(layout_.formatField);
      CheckFormat(format);
      for (const Block& block : layout_.blocks)
        if (block.offsetField + sizeof(DWORD) <= fixed_) CheckBlock(block, format);
    }
    return std::move(findings_);
  }

 private:
  void Report(std::string text) { findings_.push_back(std::move(text)); }
  std::string Field(const char* name) const { return std::string(layout_.name) + "." + name; }
  static std::string N(uint64_t value) { return std::to_string(value); }

  // The tests are independent, so one structure can give several findings. A needed size above the
  // total is not reported: that is how TAPI tells the caller to come back with a larger buffer.
  void CheckSizes() {
    DWORD total = view_.Dword(0), needed = view_.Dword(4);
    used_ = view_.Dword(8);
    if (total != bufferSize_)
      Report(Field("dwTotalSize") + " changed from " + N(bufferSize_) + " to " + N(total));
    if (used_ > total) Report(Field("dwUsedSize") + " " + N(used_) + " > dwTotalSize " + N(total));
    if (used_ < fixed_)
      Report(Field("dwUsedSize") + " " + N(used_) + " below the fixed size " + N(fixed_) + " of version " +
             Hex(version_));
    if (needed < used_) Report(Field("dwNeededSize") + " " + N(needed) + " < dwUsedSize " + N(used_));
  }

  void CheckFormat(DWORD format) {
    if (layout_.formatField == kNoFormat) return;
    // Works as a range test because the STRINGFORMAT_ constants from ASCII to BINARY are
    // consecutive.
    if (format < STRINGFORMAT_ASCII || format > STRINGFORMAT_BINARY)
      Report(Field("dwStringFormat") + " " + N(format) + " is no STRINGFORMAT_ value");
  }

  // Stops at the block's first finding, as each later test builds on the earlier ones.
  void CheckBlock(const Block& block, DWORD format) {
    DWORD size = view_.Dword(block.sizeField), offset = view_.Dword(block.offsetField);
    if (size == 0) return;  // an empty block may keep any offset
    std::string offsetName = Field(("dw" + std::string(block.name) + "Offset").c_str());
    if (offset < fixed_) {
      Report(offsetName + " " + N(offset) + " lies inside the fixed part (" + N(fixed_) + " bytes)");
      return;
    }
    // Added in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in a DWORD and seem to
    // lie within the used size.
    uint64_t end = static_cast<uint64_t>(offset) + size;
    if (end > used_) {
      Report(offsetName + " " + N(offset) + " + " + N(size) + " past dwUsedSize " + N(used_));
      return;
    }
    size_t unit = TextUnit(block.content, format);
    // Data, binary text and unknown formats have no terminator to look for.
    if (unit == 0) return;
    std::string sizeName = Field(("dw" + std::string(block.name) + "Size").c_str());
    // Can fail only for two-byte characters. It also ensures that the last character starts inside
    // the block: 5 bytes are reported, 6 go on.
    if (size % unit != 0) {
      Report(sizeName + " " + N(size) + " is odd for wide text");
      return;
    }
    if (!view_.Has(offset, size)) return;  // beyond the buffer: already reported by the sizes
    if (!view_.EndsInNul(end, unit))
      Report(Field(("dw" + std::string(block.name)).c_str()) + " text (" + N(size) + " bytes at " + N(offset) +
             ") does not end in a NUL");
  }

  // Bytes per character of a text block; 0 for data.
  static size_t TextUnit(Content content, DWORD format) {
    if (content == Content::Wide) return sizeof(WCHAR);
    if (content == Content::Data) return 0;
    if (format == STRINGFORMAT_UNICODE) return sizeof(WCHAR);
    // DBCS text counts in single bytes here, as its terminator is one zero byte.
    if (format == STRINGFORMAT_ASCII || format == STRINGFORMAT_DBCS) return 1;
    return 0;
  }

  const Layout& layout_;
  StructView view_;
  // The size the caller really provided, against which the provider's dwTotalSize is compared.
  size_t bufferSize_;
  // Where the variable part begins for the version; a block with content must not start before it.
  DWORD fixed_;
  DWORD version_;
  // The provider's dwUsedSize, the end no block may pass; it can exceed the buffer when the
  // provider has it wrong.
  DWORD used_ = 0;
  std::vector<std::string> findings_;
};

}  // namespace

const char* StructName(StructKind kind) { return LayoutOf(kind).name; }

DWORD FixedSize(StructKind kind, DWORD version) { return FixedSizeOf(LayoutOf(kind), version); }

// `data` must be readable for bufferSize bytes. With a size of 0 it is never read, and the one
// finding is that there is no room for the sizes.
std::vector<std::string> CheckStructure(StructKind kind, const void* data, size_t bufferSize, DWORD version) {
  return Checker(LayoutOf(kind), data, bufferSize, version).Run();
}

}  // namespace tapihost
