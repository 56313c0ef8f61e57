/*
 * Gives stored objects a version tag that can be told from untagged data, and checks the counts in
 * front of lists so that a damaged one throws before storage is sized by it.
 */
#include "ui_object.h"

namespace tsplibui {

void WriteVersionTag(tsplib::TStream& stream, int version) {
  if (!CanStepBack(stream)) return;
  stream << static_cast<DWORD>(kVersionTagBase + (static_cast<DWORD>(version) & 0xFF));
}

// The version sits in the low byte: kVersionTagBase + 3 gives 3. The -1 for untagged data fails
// the callers' "version > 2" test, so they read the old layout.
int ReadVersionTag(tsplib::TStream& stream) {
  if (!CanStepBack(stream)) return -1;
  DWORD dwTag = 0;
  stream >> dwTag;
  if ((dwTag & ~0xFFu) == kVersionTagBase) return static_cast<int>(dwTag & 0xFF);
  // Stored before versions were tagged: the value belongs to the object.
  stream.Rewind(sizeof(dwTag));
  return -1;
}

DWORD ReadObjectCount(tsplib::TStream& stream) {
  DWORD dwCount = 0;
  stream >> dwCount;
  if (dwCount > stream.Readable()) throw tsplib::schema_error("operator>>(unsigned long)");
  return dwCount;
}

void WriteValues(tsplib::TStream& stream, const std::vector<DWORD>& values) {
  stream << static_cast<DWORD>(values.size());
  for (DWORD value : values) stream << value;
}

void ReadValues(tsplib::TStream& stream, std::vector<DWORD>& values) {
  const DWORD dwCount = ReadObjectCount(stream);
  // Stricter than the check in ReadObjectCount, as each value takes four bytes: with 10 bytes
  // left, a count of 3 throws and 2 passes.
  if (dwCount > stream.Readable() / sizeof(DWORD)) throw tsplib::schema_error("operator>>(unsigned long)");
  values.resize(dwCount);
  for (DWORD& value : values) stream >> value;
}

}  // namespace tsplibui
