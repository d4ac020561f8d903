#pragma once
// The number of order entries of a song file, read from the file itself.
#include <cstdint>
#include <string>

namespace app {

// Bytes from offset 1537 (the second order entry) up to and including the first FFh (the
// end mark), counted in 8 bits: the entries in front of the mark. A file that ends before
// any FFh gives the count reached at its end; a file that cannot be opened gives 0.
uint8_t CountOrders(const std::string& fileName);

}  // namespace app
