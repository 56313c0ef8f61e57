// An XML tree for building that keeps its own copies of the texts put into it, so commands
// can be built from temporaries and wide texts.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "platform/types.h"
#include "xml_io.h"

class xmlEncodeBuf final : public xml_io {
 public:
  xmlEncodeBuf() = default;
  // The entries point into this object's copies: neither copied nor moved.
  xmlEncodeBuf(const xmlEncodeBuf&) = delete;
  xmlEncodeBuf& operator=(const xmlEncodeBuf&) = delete;

  // A copy of the text that lives as long as this object (null gives an empty text).
  const char* copy(const char* text);
  const char* copy(std::string_view text);
  // The same for a wide text narrowed by keeping the low byte of every character.
  const char* copy_wide(const WCHAR* text);
  const char* copy_wide(std::u16string_view text);

 private:
  // A deque never moves its elements, so the texts handed out stay where they are.
  std::deque<std::string> owned_;
};
