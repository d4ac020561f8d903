// The mask matcher and the path splitter on arbitrary text: no crash, and the split parts
// always put the path back together.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pc/dos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t cut = text.find('\n');
  std::string name = text.substr(0, cut);
  std::string mask = cut == std::string::npos ? "*.*" : text.substr(cut + 1);
  (void)pc::dos::MatchesMask(name, mask);
  pc::dos::PathParts parts = pc::dos::SplitPath(text);
  if (parts.directory + parts.name + parts.extension != text) std::abort();
  // A mask equal to the name always matches it.
  if (name.find_first_of("*?") == std::string::npos && !pc::dos::MatchesMask(name, name))
    std::abort();
  return 0;
}
