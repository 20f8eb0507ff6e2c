/*
 * Prints an exchange row as bracketed decimal words, including zeros after the return.
 */
#include "rows.hpp"

#include <ostream>

namespace velquor::detail {

void write_row(std::ostream& out, const ExchangeRow& row) {
  out << '[';
  for (std::size_t i = 0; i < row.size(); ++i) out << (i == 0 ? "" : ", ") << row[i];
  out << ']';
}

}  // namespace velquor::detail
