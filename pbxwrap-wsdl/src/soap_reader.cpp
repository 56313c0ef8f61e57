#include "soap_reader.h"

#include <charconv>
#include <cstring>
#include <tuple>
#include <unordered_map>

#include "platform/text.h"

namespace pbxsoap {

namespace {

// What an entry of a table of values read through a reference costs beside the value (node,
// hash, bucket).
constexpr size_t kMemoEntryBytes = 48;

std::string_view Trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The bytes at `at` as one word, whatever their alignment.
template <class Word>
uint64_t WordAt(const char* at) {
  Word word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Whether every byte of `text` is below 0x80. Answers hold many short texts: eight bytes at a
// time, the rest in two overlapping words of four.
bool IsAscii(std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  uint64_t any = 0;
  for (; end - at >= 8; at += 8) any |= WordAt<uint64_t>(at);
  if (end - at >= 4) {
    any |= WordAt<uint32_t>(at) | WordAt<uint32_t>(end - 4);
  } else {
    for (; at != end; ++at) any |= static_cast<unsigned char>(*at);
  }
  return (any & 0x8080808080808080ull) == 0;
}

// What a copy of a value costs beyond its own size: its texts. Shared arrays cost nothing more.
template <class... Texts>
size_t TextBytes(const Texts&... texts) {
  return (size_t{0} + ... + (texts ? texts->size() * sizeof(char16_t) : 0));
}
size_t CopyCost(const Info& v) { return TextBytes(v.type, v.vals); }
size_t CopyCost(const No& v) { return TextBytes(v.type, v.cn, v.dn, v.e164, v.h323); }
size_t CopyCost(const Group& v) { return TextBytes(v.group); }
size_t CopyCost(const UserInfo& v) { return TextBytes(v.guid, v.cn, v.dn, v.type, v.e164, v.h323); }
size_t CopyCost(const CallInfo& v) { return TextBytes(v.msg); }
size_t CopyCost(const RegInfo& v) { return TextBytes(v.hw, v.soap); }
template <class T>
size_t CopyCost(const SharedArray<T>&) {
  return 0;
}

}  // namespace

// The values read through a reference, by the index of the element they were read from; one
// table per type, as an answer could name one element as values of two types.
struct SoapDecoder::Memos {
  template <class T>
  using Map = std::unordered_map<uint32_t, T>;
  std::tuple<Map<Info>, Map<No>, Map<Group>, Map<UserInfo>, Map<CallInfo>, Map<RegInfo>, Map<SharedArray<Info>>,
             Map<SharedArray<No>>, Map<SharedArray<Group>>>
      maps;
};

// A structure or array on the way from the answer element to the value being read.
class SoapDecoder::Step {
 public:
  Step(std::vector<const XmlNode*>& path, const XmlNode& node) : path_(path) { path_.push_back(&node); }
  ~Step() { path_.pop_back(); }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

 private:
  std::vector<const XmlNode*>& path_;
};

SoapDecoder::SoapDecoder(const SoapDocument& document, AnswerBudget& budget) : document_(document), budget_(budget) {
  for (auto& slots : slots_) slots.fill(kSlotUnknown);
}

SoapDecoder::~SoapDecoder() = default;

template <class T>
auto& SoapDecoder::Memo() const {
  if (!memos_) memos_ = std::make_unique<Memos>();
  return std::get<Memos::Map<T>>(memos_->maps);
}

// False when the element an href names encloses the node or a value being read: reading it would
// read itself again.
bool SoapDecoder::FollowReference(const XmlNode*& node) const {
  const XmlNode* target = document_.Resolve(node);
  if (target != node) {
    if (document_.Contains(*target, *node)) return false;
    for (const XmlNode* open : path_)
      if (document_.Contains(*target, *open)) return false;
  }
  node = target;
  return true;
}

// A value in an element: read in place, or, when the element is a reference, read once and copied
// for every further reference to the same element.
template <class T>
bool SoapDecoder::Value(const XmlNode& node, T& value) const {
  const XmlNode* target = &node;
  if (!Follow(target)) return false;
  if (target == &node) return ReadValue(*target, value);
  auto& memo = Memo<T>();
  const uint32_t key = document_.Index(*target);
  if (const auto found = memo.find(key); found != memo.end()) {
    if (!budget_.Take(CopyCost(found->second))) return false;
    value = found->second;
    return true;
  }
  if (!ReadValue(*target, value) || !budget_.Take(kMemoEntryBytes + sizeof(T) + CopyCost(value))) return false;
  memo.emplace(key, value);
  return true;
}

// The number of items of an encoded array (none when it is nil), taken from the budget.
template <class T>
bool SoapDecoder::CountItems(const XmlNode& array, size_t& count) const {
  count = array.Nil() ? 0 : document_.ChildCount(array);
  return budget_.Take(count * sizeof(T));
}

// Fills `items` from the array's first child elements, as many as there are items.
template <class T>
bool SoapDecoder::ReadItems(const XmlNode& array, std::span<T> items) const {
  const Step step(path_, array);
  auto item = items.begin();
  for (const XmlNode* child : document_.Children(array)) {
    if (item == items.end()) break;
    if (!Value(*child, *item++)) return false;
  }
  return true;
}

template <class T>
bool SoapDecoder::ReadValue(const XmlNode& node, SharedArray<T>& value) const {
  size_t count = 0;
  // The items, and the block that counts their sharers.
  if (!CountItems<T>(node, count) || !budget_.Take(sizeof(value) + kMemoEntryBytes)) return false;
  value = SharedArray<T>(count, document_.Arrays());
  return ReadItems(node, value.Filling());
}

template <class T>
bool SoapDecoder::ReadValue(const XmlNode& node, T& value) const {
  return ReadFields(node, value);
}

template <class T>
bool SoapDecoder::Array(const XmlNode* node, std::vector<T>& items) const {
  items.clear();
  if (!Follow(node)) return false;
  if (!node) return true;
  size_t count = 0;
  if (!CountItems<T>(*node, count)) return false;
  items.resize(count);
  return ReadItems(*node, std::span<T>(items));
}

template <class T>
bool SoapDecoder::Array(const XmlNode* node, SharedArray<T>& items) const {
  items = SharedArray<T>();
  return !node || Value(*node, items);
}

template bool SoapDecoder::Array(const XmlNode*, std::vector<UserInfo>&) const;

const XmlNode* SoapDecoder::Child(const XmlNode& parent, std::string_view name) const {
  const XmlNode* found = nullptr;
  for (const XmlNode* child : document_.Children(parent))
    if (document_.Name(*child) == name) found = child;
  return found;
}

bool SoapDecoder::Int(const XmlNode* node, int32_t& value) const {
  if (!Follow(node) || !node || node->Nil()) return false;
  std::string_view text = Trimmed(document_.Text(*node));
  if (text.starts_with('+')) text.remove_prefix(1);
  // Out of range fails as garbled, like any other text that is no int.
  int32_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  value = parsed;
  return true;
}

bool SoapDecoder::Bool(const XmlNode* node, bool& value) const {
  if (!Follow(node) || !node || node->Nil()) return false;
  const std::string_view text = Trimmed(document_.Text(*node));
  if (text == "true" || text == "1") {
    value = true;
    return true;
  }
  if (text == "false" || text == "0") {
    value = false;
    return true;
  }
  return false;
}

bool SoapDecoder::String(const XmlNode* node, Text& value) const {
  if (!Follow(node)) return false;
  if (!node || node->Nil()) {
    value.reset();
    return true;
  }
  // Each reference to a text copies it: every copy is paid for (a UTF-16 unit per byte at most).
  const std::string_view text = document_.Text(*node);
  if (!budget_.Take(text.size() * sizeof(char16_t))) return false;
  // Texts of the PBX are mostly ASCII, whose bytes are their UTF-16 units: no converter needed.
  if (IsAscii(text)) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    value.emplace(bytes, bytes + text.size());
  } else {
    value = platform::Utf8ToWide(text);
  }
  return true;
}

bool SoapDecoder::Read(const XmlNode& node, AnyInfo& value) const {
  const XmlNode* target = &node;
  return Follow(target) && ReadFields(*target, value);
}

template <class T, size_t N>
uint8_t SoapDecoder::FieldOf(std::string_view name, const Field<T> (&fields)[N]) {
  static_assert(N < kSlotUnknown);
  uint8_t slot = 0;
  while (slot < N && fields[slot].name != name) ++slot;
  return slot;
}

template <class T, size_t N>
bool SoapDecoder::Fields(const XmlNode& node, T& value, Structure structure, const Field<T> (&fields)[N]) const {
  if (node.Nil()) return true;
  const Step step(path_, node);
  std::array<uint8_t, kSlotNames>& slots = slots_[structure];
  for (const XmlNode* child : document_.Children(node)) {
    uint8_t slot = N;
    if (child->name < kSlotNames) {
      slot = slots[child->name];
      if (slot == kSlotUnknown) slot = slots[child->name] = FieldOf(document_.Name(*child), fields);
    } else {
      slot = FieldOf(document_.Name(*child), fields);
    }
    // An unknown element is skipped.
    if (slot < N && !fields[slot].read(*this, child, value)) return false;
  }
  return true;
}

// The field tables name each structure's wire fields; an unknown element is skipped.
using D = SoapDecoder;

bool SoapDecoder::ReadFields(const XmlNode& node, Info& value) const {
  static const Field<Info> fields[] = {
      {"type", [](const D& d, const XmlNode* n, Info& v) { return d.String(n, v.type); }},
      {"vali", [](const D& d, const XmlNode* n, Info& v) { return d.Int(n, v.vali); }},
      {"vals", [](const D& d, const XmlNode* n, Info& v) { return d.String(n, v.vals); }},
  };
  return Fields(node, value, kInfo, fields);
}

bool SoapDecoder::ReadFields(const XmlNode& node, No& value) const {
  static const Field<No> fields[] = {
      {"type", [](const D& d, const XmlNode* n, No& v) { return d.String(n, v.type); }},
      {"cn", [](const D& d, const XmlNode* n, No& v) { return d.String(n, v.cn); }},
      {"dn", [](const D& d, const XmlNode* n, No& v) { return d.String(n, v.dn); }},
      {"e164", [](const D& d, const XmlNode* n, No& v) { return d.String(n, v.e164); }},
      {"h323", [](const D& d, const XmlNode* n, No& v) { return d.String(n, v.h323); }},
  };
  return Fields(node, value, kNo, fields);
}

bool SoapDecoder::ReadFields(const XmlNode& node, Group& value) const {
  static const Field<Group> fields[] = {
      {"group", [](const D& d, const XmlNode* n, Group& v) { return d.String(n, v.group); }},
      {"active", [](const D& d, const XmlNode* n, Group& v) { return d.Bool(n, v.active); }},
  };
  return Fields(node, value, kGroup, fields);
}

bool SoapDecoder::ReadFields(const XmlNode& node, UserInfo& value) const {
  static const Field<UserInfo> fields[] = {
      {"guid", [](const D& d, const XmlNode* n, UserInfo& v) { return d.String(n, v.guid); }},
      {"active", [](const D& d, const XmlNode* n, UserInfo& v) { return d.Bool(n, v.active); }},
      {"state", [](const D& d, const XmlNode* n, UserInfo& v) { return d.Int(n, v.state); }},
      {"channel", [](const D& d, const XmlNode* n, UserInfo& v) { return d.Int(n, v.channel); }},
      {"alert", [](const D& d, const XmlNode* n, UserInfo& v) { return d.Int(n, v.alert); }},
      {"cn", [](const D& d, const XmlNode* n, UserInfo& v) { return d.String(n, v.cn); }},
      {"dn", [](const D& d, const XmlNode* n, UserInfo& v) { return d.String(n, v.dn); }},
      {"type", [](const D& d, const XmlNode* n, UserInfo& v) { return d.String(n, v.type); }},
      {"e164", [](const D& d, const XmlNode* n, UserInfo& v) { return d.String(n, v.e164); }},
      {"h323", [](const D& d, const XmlNode* n, UserInfo& v) { return d.String(n, v.h323); }},
      {"groups", [](const D& d, const XmlNode* n, UserInfo& v) { return d.Array(n, v.groups); }},
      {"info", [](const D& d, const XmlNode* n, UserInfo& v) { return d.Array(n, v.info); }},
  };
  return Fields(node, value, kUserInfo, fields);
}

bool SoapDecoder::ReadFields(const XmlNode& node, CallInfo& value) const {
  static const Field<CallInfo> fields[] = {
      {"user", [](const D& d, const XmlNode* n, CallInfo& v) { return d.Int(n, v.user); }},
      {"call", [](const D& d, const XmlNode* n, CallInfo& v) { return d.Int(n, v.call); }},
      {"reg", [](const D& d, const XmlNode* n, CallInfo& v) { return d.Int(n, v.reg); }},
      {"active", [](const D& d, const XmlNode* n, CallInfo& v) { return d.Bool(n, v.active); }},
      {"state", [](const D& d, const XmlNode* n, CallInfo& v) { return d.Int(n, v.state); }},
      {"No", [](const D& d, const XmlNode* n, CallInfo& v) { return d.Array(n, v.no); }},
      {"msg", [](const D& d, const XmlNode* n, CallInfo& v) { return d.String(n, v.msg); }},
      {"info", [](const D& d, const XmlNode* n, CallInfo& v) { return d.Array(n, v.info); }},
  };
  return Fields(node, value, kCallInfo, fields);
}

bool SoapDecoder::ReadFields(const XmlNode& node, RegInfo& value) const {
  static const Field<RegInfo> fields[] = {
      {"active", [](const D& d, const XmlNode* n, RegInfo& v) { return d.Bool(n, v.active); }},
      {"user", [](const D& d, const XmlNode* n, RegInfo& v) { return d.Int(n, v.user); }},
      {"reg", [](const D& d, const XmlNode* n, RegInfo& v) { return d.Int(n, v.reg); }},
      {"hw", [](const D& d, const XmlNode* n, RegInfo& v) { return d.String(n, v.hw); }},
      {"soap", [](const D& d, const XmlNode* n, RegInfo& v) { return d.String(n, v.soap); }},
      {"info", [](const D& d, const XmlNode* n, RegInfo& v) { return d.Array(n, v.info); }},
  };
  return Fields(node, value, kRegInfo, fields);
}

bool SoapDecoder::ReadFields(const XmlNode& node, AnyInfo& value) const {
  static const Field<AnyInfo> fields[] = {
      {"user", [](const D& d, const XmlNode* n, AnyInfo& v) { return d.Array(n, v.user); }},
      {"call", [](const D& d, const XmlNode* n, AnyInfo& v) { return d.Array(n, v.call); }},
      {"reg", [](const D& d, const XmlNode* n, AnyInfo& v) { return d.Array(n, v.reg); }},
      {"info", [](const D& d, const XmlNode* n, AnyInfo& v) { return d.Array(n, v.info); }},
  };
  return Fields(node, value, kAnyInfo, fields);
}

}  // namespace pbxsoap
