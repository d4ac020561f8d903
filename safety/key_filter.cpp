/*
 * Stands in front of the keyboard interrupt handler and drops Ctrl-Alt-Del, Ctrl-Break, Ctrl-C and
 * Ctrl-2. InstallKeyFilter saves the previous keyboard and exit handlers and takes their places;
 * KeyFilterExit, run from the exit slot, puts both back. In between, each key event ends in either
 * Swallow or PassOn, chosen from the scan code and the BIOS shift state.
 */
#include "safety/key_filter.h"

namespace safety {

namespace {

// Rule switches: fixed data, every rule active.
constexpr bool kBlockCtrlAltDel = true;
constexpr bool kBlockCtrlBreak = true;
constexpr bool kBlockCtrlC = true;
constexpr bool kBlockCtrl2 = true;
constexpr bool kBlockAltKeypad3 = true;

constexpr uint16_t kKeyboardDataPort = 0x60;     // keyboard controller: the scan code
constexpr uint16_t kKeyboardControlPort = 0x61;  // bit 7: acknowledge
constexpr uint16_t kPicCommandPort = 0x20;       // master interrupt controller
constexpr uint8_t kKeyboardAcknowledge = 0x80;
constexpr uint8_t kEndOfInterrupt = 0x20;

constexpr uint8_t kScanAltReleased = pc::kScanAlt | pc::kScanReleased;
constexpr uint8_t kAltKeypadCharacter3 = 3;

}  // namespace

KeyFilter::KeyFilter(pc::Machine& machine, pc::Runtime& runtime)
    : machine_(machine), runtime_(runtime) {}

void KeyFilter::InstallKeyFilter() {
  // A second install would save the filter as its own predecessor, and PassOn would then call
  // itself without end.
  if (filterInstalled_) return;
  oldKeyboardVector_ = machine_.GetKeyboardVector();
  machine_.SetKeyboardVector([this](const pc::KeyEvent& event) { KeyFilterHandler(event); });
  savedExitHandler_ = std::move(runtime_.ExitSlot());
  runtime_.ExitSlot() = [this] { KeyFilterExit(); };
  filterInstalled_ = true;
}

void KeyFilter::KeyFilterHandler(const pc::KeyEvent& event) {
  uint8_t scanCode = machine_.In(kKeyboardDataPort);
  auto& bios = machine_.BiosData();
  // The BIOS turns the number typed on the keypad into a character when Alt is released, and 3 is
  // the Ctrl-C character. Zero yields no character, yet the release itself still goes on, so the
  // BIOS sees Alt come up.
  if (kBlockAltKeypad3 && scanCode == kScanAltReleased &&
      bios[pc::kBiosAltKeypad] == kAltKeypadCharacter3) {
    bios[pc::kBiosAltKeypad] = 0;
  }
  uint8_t shift = bios[pc::kBiosShiftState];
  if ((shift & pc::kShiftCtrl) == 0) return PassOn(event);
  // Key presses only: a release code has its top bit set, matches none of these and is passed on.
  bool swallow =
      (kBlockCtrlAltDel && (shift & pc::kShiftAlt) != 0 && scanCode == pc::kScanDelete) ||
      (kBlockCtrlBreak && scanCode == pc::kScanScrollLock) ||
      (kBlockCtrl2 && scanCode == pc::kScanTwo) || (kBlockCtrlC && scanCode == pc::kScanC);
  if (swallow) return Swallow();
  PassOn(event);
}

// The old handler does not run for a dropped key, so its hardware duties fall here: pulse bit 7 of
// the control port with the other bits kept, then signal end of interrupt, without which no
// further key would arrive.
void KeyFilter::Swallow() {
  uint8_t control = machine_.In(kKeyboardControlPort);
  machine_.Out(kKeyboardControlPort, control | kKeyboardAcknowledge);
  machine_.Out(kKeyboardControlPort, control);
  machine_.Out(kPicCommandPort, kEndOfInterrupt);
}

void KeyFilter::PassOn(const pc::KeyEvent& event) {
  if (oldKeyboardVector_) {
    oldKeyboardVector_(event);
  } else {
    machine_.BiosKeyboard(event);
  }
}

void KeyFilter::KeyFilterExit() {
  runtime_.ExitSlot() = std::move(savedExitHandler_);
  savedExitHandler_ = nullptr;
  machine_.SetKeyboardVector(oldKeyboardVector_);
}

}  // namespace safety
