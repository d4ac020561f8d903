#pragma once
// Turns the bytes a terminal sends for key presses into PC key events: characters (UTF-8,
// shown as code page 437), control characters, and the escape sequences of xterm, VT220,
// rxvt and the Linux console for the function, cursor and editing keys. Alt+key arrives as
// ESC before the key. A lone ESC is the Esc key once no further byte follows in time.
#include <string>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"

namespace host {

class KeyDecoder {
 public:
  // Decodes what can be decoded; an unfinished sequence or character waits for more bytes.
  std::vector<pc::KeyEvent> Feed(std::string_view bytes);
  // No more bytes came in time: what waits is meant as it stands (a lone ESC is Esc, ESC [
  // is Alt-[); an unfinished sequence or character is dropped.
  std::vector<pc::KeyEvent> Flush();
  bool Pending() const { return !pending_.empty(); }

 private:
  // How the bytes at the start of pending_ read: a whole key (length taken, event or none),
  // or not yet decidable.
  enum class Reading { kKey, kIgnored, kNeedMore };
  Reading ReadOne(std::string_view bytes, bool final, size_t& length, pc::KeyEvent& event) const;
  Reading ReadEscape(std::string_view bytes, bool final, size_t& length, pc::KeyEvent& event) const;
  std::vector<pc::KeyEvent> Decode(bool final);

  std::string pending_;
};

}  // namespace host
