#pragma once
// The boxed " ERROR " window that reports a DOS error code of a file search.
#include <cstdint>
#include <string>

#include "console/console.h"

namespace app {

// The message for a DOS error code; empty for the codes that show an empty window.
std::string FileErrorMessage(uint8_t code);

// Shows the window over the current screen (rows 10 to 14, columns 10 to 70), waits for a key
// and throws it away, then puts the 4,000 bytes of the text screen back. Colours and cursor
// stay as the window left them.
void FileErrorWindow(console::Console& console, uint8_t code);

}  // namespace app
