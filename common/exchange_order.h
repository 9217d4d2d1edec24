#pragma once
// The order the table's exchange sort leaves rows in, reached in n log n
// comparisons instead of its n² (see exchange_order.cpp for why it is the
// same order, equal keys included).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace halvenlib {

// `compare(a, b)`: below 0 when row a's key goes before row b's, 0 when
// they are equal, above 0 after; a strict weak order on the rows
// 0 .. count - 1. Answers the rows in the order that
//   for i in 0 .. count - 2: for j in i + 1 .. count - 1:
//       when compare(row at j, row at i) < 0: swap the rows at i and j
// ends in. Rows are numbered in 32 bits, as the table's are: a sort of
// 100,000 rows holds its order in 400 KB.
std::vector<std::uint32_t> exchangeSortOrder(std::size_t count,
                                             const std::function<int(std::size_t, std::size_t)>& compare);

} // namespace halvenlib
