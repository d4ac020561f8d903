#pragma once
// The console library: cursor-based text output into text memory, text modes, the keyboard,
// the speaker, the command line and the program's end.
//
// Columns and rows are counted from 1 within the window, as the library's callers expect.
// Texts are byte strings in code page 437.
#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/runtime.h"

namespace console {

class Console {
 public:
  Console(pc::Machine& machine, pc::Runtime& runtime, std::vector<std::string> arguments);

  // ---- Text modes and colours -----------------------------------------------------------
  uint8_t LastMode() const { return startMode_; }  // the video mode at program start
  // 3 = 80x25 colour text, or the start mode: clears the screen, brings back the built-in
  // font, makes the window the whole screen and the colours those of the start.
  void TextMode(uint8_t mode);
  // n <= 15: the foreground; n with a bit of 4-7 set: foreground n AND 0Fh plus blink.
  void TextColor(uint8_t n);
  void TextBackground(uint8_t n);
  uint8_t Attribute() const { return attr_; }

  // ---- Window and cursor ---------------------------------------------------------------
  void GotoXY(int column, int row);
  int WhereX() const { return column_; }
  int WhereY() const { return row_; }
  // Moves the window's bottom limit one row below the screen (true) or back (false), so the
  // last cell of the screen can be written without a scroll.
  void ExtendWindowBelowScreen(bool extend);

  // ---- Output ----------------------------------------------------------------------------
  void Write(const std::string& text);
  void Write(char c) { Write(std::string(1, c)); }
  void WriteNumber(int64_t n);
  void LineBreak();
  void WriteLine(const std::string& text) {
    Write(text);
    LineBreak();
  }
  void ClrScr();
  void ClrEol();

  // ---- Keyboard --------------------------------------------------------------------------
  bool KeyPressed() const;
  // Waits for a key; an extended key gives 0, then its scan code on the next read.
  uint8_t ReadKey();

  // ---- Speaker and time ------------------------------------------------------------------
  void Sound(uint32_t hz);
  void NoSound();
  void Delay(uint32_t milliseconds);

  // ---- Command line and end --------------------------------------------------------------
  int ParamCount() const { return static_cast<int>(arguments_.size()); }
  std::string ParamStr(int i) const;  // 1-based; empty outside the range
  // Runs the exit handler chain and ends the process with the code.
  [[noreturn]] void Halt(uint16_t code) { pc::Halt(code); }

  pc::Machine& Machine() { return machine_; }
  pc::Runtime& Runtime() { return runtime_; }

 private:
  void PutChar(uint8_t c);
  void ScrollUp();
  void SyncCursor();
  uint8_t* Cell(int column, int row);  // 1-based screen coordinates

  pc::Machine& machine_;
  pc::Runtime& runtime_;
  std::vector<std::string> arguments_;
  uint8_t startMode_;
  uint8_t startAttr_ = 0x07;
  uint8_t attr_ = 0x07;
  int column_ = 1, row_ = 1;  // within the window
  int windowBottom_ = pc::kTextRows;
  bool windowExtended_ = false;
  bool pendingScan_ = false;
  uint8_t pendingScanCode_ = 0;
};

}  // namespace console
