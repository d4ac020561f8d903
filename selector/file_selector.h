#pragma once
// The file selector: a modal window in which the user walks the directories and picks one
// file. While it is open the current directory follows the user; it closes with the screen
// and the current directory as they were when it opened, and the cursor visible.
#include <cstdint>
#include <string>

#include "console/console.h"
#include "selector/directory_list.h"

namespace selector {

class FileSelector {
 public:
  FileSelector(console::Console& console, DirectoryList& list);

  // mask may carry a directory part ("/home/u/songs/*.HSC"): that directory is listed first.
  // topRow is the 1-based row of the top border (raised on short screens so the window
  // fits); frameBackground the colour (0-7) behind the borders. Returns the full path of the
  // chosen file, or the empty text when the user pressed Esc. Ends the program through a
  // run-time error when a directory that must be made current cannot be.
  std::string FileSelect(const std::string& mask, uint8_t topRow, uint8_t frameBackground);

 private:
  void Put(uint8_t colour, const std::string& text);
  void DrawFrame(uint8_t frameBackground);
  std::string Browse();
  void StepDown();
  void StepUp();
  void SetBar(bool show);
  // Reads the directory again and redraws the list under the bar.
  void Reread();
  void Choose(int sel);
  uint16_t GetKey();

  console::Console& console_;
  DirectoryList& list_;
  // One call's dialog state.
  std::string mask_;
  uint8_t winRow_ = 8;
  int barLine_ = 0;
  int top_ = 1;
  int drawnTop_ = 9999;
  bool redraw_ = true;
  int outcome_ = 0;  // 0 browsing, 1 cancelled, 2 a file chosen
  std::string resultPath_;
};

}  // namespace selector
