/*
 * Compares two paths in step, one segment at a time, and stops at the first difference or when
 * either path ends.
 */
#include "paths_equal.h"

#include "platform/text.h"

namespace {

// The end of the segment that starts at `from`.
size_t SegmentEnd(std::u16string_view path, size_t from) {
  const size_t end = path.find(u'\\', from);
  return end == std::u16string_view::npos ? path.size() : end;
}

size_t SkipBackslashes(std::u16string_view path, size_t from) {
  while (from < path.size() && path[from] == u'\\') ++from;
  return from;
}

}  // namespace

bool PathsEqual(std::u16string_view a, std::u16string_view b) {
  size_t i = 0, j = 0;
  for (;;) {
    const size_t endA = SegmentEnd(a, i), endB = SegmentEnd(b, j);
    if (endA - i != endB - j || !platform::EqualsNoCase(a.substr(i, endA - i), b.substr(j, endB - j))) return false;
    i = SkipBackslashes(a, endA);
    j = SkipBackslashes(b, endB);
    // Both must end together: "C:\zor" and "C:\zor\" do, since the final backslash has been
    // skipped, but "C:\zor" and "C:\zor\x" do not.
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
  }
}
