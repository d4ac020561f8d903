#pragma once
// Keeps the user from breaking out of the program or rebooting from the keyboard: sits in
// front of the keyboard interrupt and swallows Ctrl-Alt-Del, Ctrl-Break, Ctrl-C, Ctrl-2 and
// the Alt-keypad entry of character 3. Every other key goes on unchanged.
#include <cstdint>

#include "pc/machine.h"
#include "pc/runtime.h"

namespace safety {

class KeyFilter {
 public:
  KeyFilter(pc::Machine& machine, pc::Runtime& runtime);
  // Hooks the keyboard vector and the exit chain once; later calls do nothing.
  void InstallKeyFilter();
  bool FilterInstalled() const { return filterInstalled_; }

 private:
  void KeyFilterHandler(const pc::KeyEvent& event);
  void KeyFilterExit();
  void PassOn(const pc::KeyEvent& event);
  void Swallow();

  pc::Machine& machine_;
  pc::Runtime& runtime_;
  bool filterInstalled_ = false;
  pc::KeyboardHandler oldKeyboardVector_;
  pc::ExitHandler savedExitHandler_;
};

}  // namespace safety
