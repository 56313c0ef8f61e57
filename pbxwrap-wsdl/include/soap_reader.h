// Reads a SOAP 1.1 RPC/encoded answer: SoapDecoder turns the elements of a SoapDocument into
// values and structures.
//
// The decoder is lenient where the encoding allows variation (element order inside a
// structure, array item names, multi-reference values through href/id, unknown elements) and
// strict where a value is concerned: an integer or boolean that does not parse makes the whole
// answer garbled, and so does a reference that leads back into the value being read.
//
// A value that several references name is read once: an array is shared by every structure that
// names it, a structure is copied with its texts. Every value decoded is taken from the answer's
// budget, so an answer costs a bounded multiple of its size, in memory and in time, whatever its
// references.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "answer_budget.h"
#include "pbx_soap_types.h"
#include "soap_document.h"

namespace pbxsoap {

class SoapDecoder {
 public:
  SoapDecoder(const SoapDocument& document, AnswerBudget& budget);
  ~SoapDecoder();
  SoapDecoder(const SoapDecoder&) = delete;
  SoapDecoder& operator=(const SoapDecoder&) = delete;

  // The child element of this local name; the last one when it occurs twice.
  const XmlNode* Child(const XmlNode& parent, std::string_view name) const;

  // Values. A missing node (null) fails for Int and Bool and reads as absent for the rest; a node
  // with an href reads as the element it names.
  bool Int(const XmlNode* node, int32_t& value) const;
  bool Bool(const XmlNode* node, bool& value) const;
  bool String(const XmlNode* node, Text& value) const;
  bool Read(const XmlNode& node, AnyInfo& value) const;

  // An encoded array: every child element is an item. Missing or nil reads as empty.
  template <class T>
  bool Array(const XmlNode* node, std::vector<T>& items) const;
  template <class T>
  bool Array(const XmlNode* node, SharedArray<T>& items) const;

 private:
  template <class T>
  struct Field {
    std::string_view name;
    bool (*read)(const SoapDecoder&, const XmlNode*, T&);
  };
  struct Memos;
  class Step;
  // The structures, each with its table of fields.
  enum Structure : uint8_t { kInfo, kNo, kGroup, kUserInfo, kCallInfo, kRegInfo, kAnyInfo, kStructures };
  // Which field of a structure an element name is, by the name's index in the document (names
  // past kSlotNames, rare, are compared each time): the names are compared once per answer, not
  // once per element.
  static constexpr uint32_t kSlotNames = 64;
  static constexpr uint8_t kSlotUnknown = 0xFF;
  using Slots = std::array<std::array<uint8_t, kSlotNames>, kStructures>;

  // The element that carries a node's value: the one its href names, or the node itself.
  bool Follow(const XmlNode*& node) const { return !node || !node->IsReference() || FollowReference(node); }
  bool FollowReference(const XmlNode*& node) const;
  template <class T>
  bool Value(const XmlNode& node, T& value) const;
  template <class T>
  bool CountItems(const XmlNode& array, size_t& count) const;
  template <class T>
  bool ReadItems(const XmlNode& array, std::span<T> items) const;
  template <class T>
  bool ReadValue(const XmlNode& node, SharedArray<T>& value) const;
  template <class T>
  bool ReadValue(const XmlNode& node, T& value) const;
  template <class T, size_t N>
  bool Fields(const XmlNode& node, T& value, Structure structure, const Field<T> (&fields)[N]) const;
  template <class T, size_t N>
  static uint8_t FieldOf(std::string_view name, const Field<T> (&fields)[N]);
  template <class T>
  auto& Memo() const;

  bool ReadFields(const XmlNode& node, Info& value) const;
  bool ReadFields(const XmlNode& node, No& value) const;
  bool ReadFields(const XmlNode& node, Group& value) const;
  bool ReadFields(const XmlNode& node, UserInfo& value) const;
  bool ReadFields(const XmlNode& node, CallInfo& value) const;
  bool ReadFields(const XmlNode& node, RegInfo& value) const;
  bool ReadFields(const XmlNode& node, AnyInfo& value) const;

  const SoapDocument& document_;
  // The decoder's bookkeeping, not its result: what has been spent, which values are being read
  // (to find reference cycles), and the values already read through a reference.
  AnswerBudget& budget_;
  mutable std::vector<const XmlNode*> path_;
  mutable std::unique_ptr<Memos> memos_;
  mutable Slots slots_;
};

}  // namespace pbxsoap
