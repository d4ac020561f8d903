#pragma once
// A whole file as bytes, for the tests that compare what the program wrote.
#include <fstream>
#include <iterator>
#include <string>

namespace qt_test {

// Empty when the file cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qt_test
