// The keyboard break filter: the five swallowed combinations, everything else unchanged.
#include "safety/key_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/machine.h"
#include "pc/runtime.h"

namespace {

// Make codes.
constexpr uint8_t kScanAlt = 0x38;
constexpr uint8_t kScanDel = 0x53;
// Ctrl-Break arrives as this code with Ctrl held, so the shift state alone separates it from a
// plain Scroll Lock.
constexpr uint8_t kScanScrollLock = 0x46;
constexpr uint8_t kScanC = 0x2E;
constexpr uint8_t kScanTwo = 0x03;
constexpr uint8_t kScanA = 0x1E;
constexpr uint8_t kScanBackspace = 0x0E;
constexpr uint8_t kScanInsert = 0x52;
constexpr uint8_t kScanKeypad3 = 0x51;
constexpr uint8_t kScanKeypad5 = 0x4C;
constexpr uint8_t kScanKeypad6 = 0x4D;
// Added to a make code to give its release: 2Eh for C becomes AEh.
constexpr uint8_t kRelease = 0x80;
constexpr uint8_t kCtrl = pc::kShiftCtrl;
constexpr uint8_t kAlt = pc::kShiftAlt;

// Puts a recording handler in the keyboard vector before the filter goes in front of it. What the
// filter lets through lands in reached, and the BIOS call behind it fills the key buffer, so a
// test can check both stages. The filter is declared after the machine and runtime it is given,
// and is therefore destroyed before them.
class KeyFilterTest : public ::testing::Test {
 protected:
  KeyFilterTest() {
    // The handler that was there before the filter: it records what reaches it.
    machine.SetKeyboardVector([this](const pc::KeyEvent& e) {
      reached.push_back(e.scanCode);
      machine.BiosKeyboard(e);
    });
  }

  // Empties the buffer as it reads, so one case leaves no keys for the next.
  std::vector<uint16_t> Buffered() {
    std::vector<uint16_t> codes;
    while (machine.KeyWaiting()) codes.push_back(machine.Keys().Pop());
    return codes;
  }

  pc::Machine machine;
  pc::Runtime runtime;
  safety::KeyFilter filter{machine, runtime};
  std::vector<uint8_t> reached;
};

TEST_F(KeyFilterTest, SwallowsBreakAndRebootKeysAndPassesTheRest) {
  struct Case {
    const char* name;
    pc::KeyEvent event;
    bool passes;
  };
  // Neighbours of the swallowed keys show where the rule ends. Ctrl with C is enough whether or
  // not Alt is held, while Del needs both Ctrl and Alt, and an extra Shift makes no difference.
  // Releases pass even for keys whose press is swallowed.
  const Case cases[] = {
      {"Ctrl-Alt-Del", {kScanDel, kCtrl | kAlt, 0, 0}, false},
      {"Ctrl-Alt-Del, right Shift too", {kScanDel, kCtrl | kAlt | pc::kShiftRight, 0, 0}, false},
      {"Ctrl-Break", {kScanScrollLock, kCtrl, 0x0000, 0}, false},
      {"Ctrl-C", {kScanC, kCtrl, 0x2E03, 0}, false},
      {"Ctrl-Alt-C", {kScanC, kCtrl | kAlt, 0, 0}, false},
      {"Ctrl-2", {kScanTwo, kCtrl, 0x0300, 0}, false},
      {"C", {kScanC, 0, 0x2E63, 0}, true},
      {"Shift-C", {kScanC, pc::kShiftLeft, 0x2E43, 0}, true},
      {"Alt-C", {kScanC, kAlt, 0x2E00, 0}, true},
      {"Scroll Lock", {kScanScrollLock, 0, 0, 0}, true},
      {"2", {kScanTwo, 0, 0x0332, 0}, true},
      {"Del", {kScanDel, 0, 0x5300, 0}, true},
      {"Ctrl-Del", {kScanDel, kCtrl, 0x9300, 0}, true},
      {"Alt-Del", {kScanDel, kAlt, 0, 0}, true},
      {"Ctrl-Alt-Backspace", {kScanBackspace, kCtrl | kAlt, 0, 0}, true},
      {"Ctrl-Alt-Insert", {kScanInsert, kCtrl | kAlt, 0, 0}, true},
      {"Ctrl-A", {kScanA, kCtrl, 0x1E01, 0}, true},
      {"Ctrl-C released", {kScanC | kRelease, kCtrl, 0, 0}, true},
      {"Ctrl-Alt-Del released", {kScanDel | kRelease, kCtrl | kAlt, 0, 0}, true},
  };
  filter.InstallKeyFilter();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reached.clear();
    machine.DeliverKey(c.event);
    EXPECT_EQ(reached.size(), c.passes ? 1u : 0u);
    std::vector<uint16_t> expected;
    // An event with code 0 reaches the old handler but puts nothing in the buffer, as with Scroll
    // Lock.
    if (c.passes && c.event.biosCode != 0) expected.push_back(c.event.biosCode);
    EXPECT_EQ(Buffered(), expected);
  }
}

// Digits typed on the keypad with Alt held build up a character number, carried in the event's
// last field: 6, then 6 x 10 + 5 = 65, which is A. Number 3 is the character of Ctrl-C, so without
// this check it could be entered by a way round the key combination. Typing 0 and 3 gives 3 as
// well.
TEST_F(KeyFilterTest, AltKeypadEntryOfCharacterThreeIsDropped) {
  struct Case {
    const char* name;
    bool filtered;
    std::vector<pc::KeyEvent> typed;  // after Alt is pressed, before it is released
    std::vector<uint16_t> entered;
  };
  const Case cases[] = {
      {"Alt + 3, filtered", true, {{kScanKeypad3, kAlt, 0, 3}}, {}},
      {"Alt + 3, unfiltered", false, {{kScanKeypad3, kAlt, 0, 3}}, {3}},
      {"Alt + 65", true, {{kScanKeypad6, kAlt, 0, 6}, {kScanKeypad5, kAlt, 0, 65}}, {'A'}},
      {"Alt + 0, 3", true, {{0x52, kAlt, 0, 0}, {kScanKeypad3, kAlt, 0, 3}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh machine for each case, because one case needs a keyboard that never had the filter.
    pc::Machine m;
    pc::Runtime r;
    safety::KeyFilter f{m, r};
    if (c.filtered) f.InstallKeyFilter();
    m.DeliverKey({kScanAlt, kAlt, 0, 0});
    for (const pc::KeyEvent& e : c.typed) {
      m.DeliverKey(e);
      m.DeliverKey({static_cast<uint8_t>(e.scanCode | kRelease), kAlt, 0, 0});
    }
    // The number is complete only when Alt goes up, so the buffer is read after this event.
    m.DeliverKey({kScanAlt | kRelease, 0, 0, 0});
    std::vector<uint16_t> entered;
    while (m.KeyWaiting()) entered.push_back(m.Keys().Pop());
    EXPECT_EQ(entered, c.entered);
  }
}

// Installing the filter also takes over the exit slot and remembers what was there. Running the
// chain restores the keyboard vector, calls the earlier exit handler once and leaves the slot
// empty. A second install must not save anything again, or the filter would remember itself as the
// old handler.
TEST_F(KeyFilterTest, ExitHandlerPutsTheOldVectorAndHandlerBack) {
  int earlierHandlerRuns = 0;
  runtime.ExitSlot() = [&] { ++earlierHandlerRuns; };
  filter.InstallKeyFilter();
  filter.InstallKeyFilter();  // a second call changes nothing
  EXPECT_TRUE(filter.FilterInstalled());
  const pc::KeyEvent ctrlC{kScanC, kCtrl, 0x2E03, 0};
  machine.DeliverKey(ctrlC);
  EXPECT_TRUE(reached.empty());

  runtime.RunExitChain();
  EXPECT_EQ(earlierHandlerRuns, 1);
  EXPECT_FALSE(runtime.ExitSlot());
  // The keys work as before: Ctrl-C reaches the old handler and the buffer.
  machine.DeliverKey(ctrlC);
  EXPECT_EQ(reached, std::vector<uint8_t>{kScanC});
  EXPECT_EQ(Buffered(), std::vector<uint16_t>{0x2E03});
  EXPECT_TRUE(filter.FilterInstalled());  // stays set: the filter is not put in again
  filter.InstallKeyFilter();
  machine.DeliverKey(ctrlC);
  EXPECT_EQ(reached.size(), 2u);
}

// An empty vector is a valid earlier state: keys that pass go straight to the BIOS, and the exit
// chain makes the vector empty again.
TEST_F(KeyFilterTest, WithoutAnEarlierHandlerKeysGoToTheBios) {
  machine.SetKeyboardVector(nullptr);
  filter.InstallKeyFilter();
  machine.DeliverKey({kScanA, 0, 0x1E61, 0});
  machine.DeliverKey({kScanC, kCtrl, 0x2E03, 0});
  EXPECT_EQ(Buffered(), std::vector<uint16_t>{0x1E61});
  runtime.RunExitChain();
  EXPECT_FALSE(machine.GetKeyboardVector());
}

}  // namespace
