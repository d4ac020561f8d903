#pragma once
// The options of the whole run, read from the command line and only read afterwards.

namespace display {

struct PlayerOptions {
  bool RasterTime = false;    // /R: show the time a screen refresh takes as a white border
  bool NoEqualizers = false;  // /Q: the one-line display instead of the player screen
  bool SelectOnKey = true;    // false once a file argument holds "*" or "?"
};

}  // namespace display
