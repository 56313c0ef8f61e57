/*
 * Holds the reports of the Set template that do not depend on the member type. A wrong count is
 * reported and the program goes on; a foreign member is described first, then ends the process
 * through SDK_FAIL, whose label is fixed.
 */
#include "set.h"

#include <cinttypes>

namespace set_reports {

void last_member_count(int32_t count) {
  error_print(error_location(__FILE__, __LINE__, false, false),
              "deleting last set-member and n=%d", count);
}

void bad_item(const void* member, const char* set_text, int32_t count) {
  error_print(error_location(__FILE__, __LINE__, false, false),
              "try to delete %" PRIxPTR " from %s - not in set of %d items",
              reinterpret_cast<uintptr_t>(member), set_text, count);
  SDK_FAIL("deleting bad Set item");
}

char* print(char* buffer, const char* name, int32_t count, const void* anchor) {
  return format_buffer(buffer, "SET(%s), %d elems, r=%" PRIxPTR, name, count,
                       reinterpret_cast<uintptr_t>(anchor));
}

}  // namespace set_reports
