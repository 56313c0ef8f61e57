/*
 * Merges two lists of texts into rows divided by a bar, taking from each in order until both run
 * out.
 */
#include "demo/two_columns.h"

namespace demo {

std::vector<std::string> TwoColumns(const std::vector<std::string>& left, const std::vector<std::string>& right,
                                    size_t leftWidth, const std::string& indent) {
  std::vector<std::string> rows;
  size_t l = 0, r = 0;
  while (l < left.size() || r < right.size()) {
    std::string row = indent;
    if (l < left.size()) row += left[l++];
    // A left text that fills its column keeps its row to itself.
    if (row.size() - indent.size() >= leftWidth && r < right.size()) {
      rows.push_back(row + " |");
      // The right text has not been taken yet, so it goes beside the blank left column started
      // here.
      row = indent;
    }
    const size_t column = indent.size() + leftWidth;
    // An overlong text still gets one space before the bar: "longer" at width 4 becomes "longer
    // |".
    row.resize(row.size() < column ? column : row.size() + 1, ' ');
    row += "|";
    if (r < right.size()) row += " " + right[r++];
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

}  // namespace demo
