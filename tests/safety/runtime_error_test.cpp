// The run-time error window at program end: texts, layout, sound, the key and the chain.
#include "safety/runtime_error.h"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <vector>

#include "console/console.h"
#include "host/headless/headless_host.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "safety/error_sites.h"
#include "safety/key_filter.h"

namespace {

// The table's properties: numbers in rising order, each text its own, and every error the
// program raises (its own and the DOS unit's codes) has one. A number without an entry is shown
// as "Unknown Error".
TEST(RuntimeErrorTextTest, EveryRaisedNumberHasATextOfItsOwn) {
  const std::span<const safety::RuntimeErrorEntry> table = safety::RuntimeErrorTable();
  ASSERT_FALSE(table.empty());
  std::set<std::string> texts;
  for (size_t i = 0; i < table.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(table[i - 1].number, table[i].number) << table[i].number;
    }
    EXPECT_TRUE(texts.insert(table[i].text).second) << table[i].text;
    EXPECT_STREQ(safety::RuntimeErrorText(table[i].number), table[i].text);
    EXPECT_STRNE(table[i].text, "Unknown Error");
  }
  const int raised[] = {safety::kRunErrorDiskRead, safety::kRunErrorHeapOverflow,
                        pc::dos::kErrFileNotFound, pc::dos::kErrPathNotFound,
                        pc::dos::kErrAccessDenied, pc::dos::kErrInvalidHandle,
                        pc::dos::kErrInvalidDrive, pc::dos::kErrNoMoreFiles};
  for (const int number : raised) {
    EXPECT_STRNE(safety::RuntimeErrorText(static_cast<uint16_t>(number)), "Unknown Error")
        << number;
  }
  EXPECT_STREQ(safety::RuntimeErrorText(safety::kRunErrorDiskRead), "Disk read error");
  EXPECT_STREQ(safety::RuntimeErrorText(pc::dos::kErrFileNotFound), "File not found");
  for (const int unknown : {0, 7, 99, 153, 155, 217, 65535}) {
    EXPECT_STREQ(safety::RuntimeErrorText(static_cast<uint16_t>(unknown)), "Unknown Error")
        << unknown;
  }
}

TEST(HexWordTest, FourUpperCaseDigits) {
  const std::pair<uint16_t, const char*> rows[] = {
      {0x0000, "0000"}, {0x0002, "0002"}, {0x01F0, "01F0"}, {0xABCD, "ABCD"}, {0xFFFF, "FFFF"}};
  // Leading zeros count: 2 must give "0002", because the error address is shown as two words of
  // four digits with a colon between them.
  for (auto [value, text] : rows) EXPECT_EQ(safety::HexWord(value), text);
}

// Runs the error window on a virtual machine and records what can be seen and heard. The exit
// chain returns only after the window has closed and the screen is cleared, so the tests judge the
// window by the copies the callbacks keep in shown and tones.
class RuntimeErrorScreenTest : public ::testing::Test {
 protected:
  RuntimeErrorScreenTest() {
    // Bounds the wait for a key, so a window that never gets one ends the test instead of hanging
    // it.
    host.SetIdleLimit(600);
    host.SetAudioSink([this](const int16_t*, size_t) {
      uint32_t hz = machine.SpeakerHz();
      // The sink may run many times during one tone, so a pitch is noted only when it differs from
      // the last one noted. Silence (0 Hz) is skipped, which also means that a pitch repeated
      // after a pause counts once.
      if (hz != 0 && (tones.empty() || tones.back() != hz)) tones.push_back(hz);
    });
    // What the screen showed at the last frame: the window while it waits for its key.
    host.SetFrameObserver([this](pc::Machine& m) {
      shown.assign(m.TextMemory(), m.TextMemory() + pc::kTextScreenBytes);
    });
    errorScreen.Install();
  }

  // The program ends with a run-time error, as the top level hands it to the chain; a key
  // arrives a few frames later.
  void EndWithError(uint16_t number, pc::ErrorAddress where) {
    // The key must be scheduled before the chain runs, because RunExitChain does not return while
    // the window waits.
    host.PressAfter(3, 'x');
    // Both values are needed: a code without an address, or an address with code 0, counts as an
    // ordinary end and opens no window.
    runtime.ExitCode() = number;
    runtime.ErrorAt() = where;
    runtime.RunExitChain();
  }

  // Characters and attributes of one shown row (0-based), columns from..to inclusive.
  std::string Chars(int row, int from, int to) const {
    std::string s;
    // A cell takes two bytes, character then attribute, with 80 cells to a row. Row 11, column 26
    // has its character at (11 * 80 + 26) * 2 = 1812 and its attribute at 1813.
    for (int c = from; c <= to; ++c)
      s += static_cast<char>(shown[static_cast<size_t>((row * 80 + c) * 2)]);
    return s;
  }
  std::vector<uint8_t> Attrs(int row, int from, int to) const {
    std::vector<uint8_t> a;
    for (int c = from; c <= to; ++c)
      a.push_back(shown[static_cast<size_t>((row * 80 + c) * 2 + 1)]);
    return a;
  }

  // Order matters here: host, console and errorScreen are built on machine and runtime, so those
  // two must be declared before them.
  pc::Machine machine;
  host::HeadlessHost host{machine};
  pc::Runtime runtime;
  console::Console console{machine, runtime, {}};
  safety::RuntimeErrorScreen errorScreen{console, runtime};
  std::vector<uint32_t> tones;
  std::vector<uint8_t> shown;
};

TEST_F(RuntimeErrorScreenTest, MessageLineStartsWhereTheWindowCentresIt) {
  struct Case {
    uint16_t number;
    pc::ErrorAddress where;
    int column;  // 1-based, as the console counts
    std::string line;
  };
  // The columns follow (80 - length) / 2 + 1, rounded down. "Drive not ready (0002:0140)" has 27
  // characters: 53 / 2 gives 26, so it starts in column 27. The 44 characters of the second case
  // give 18 + 1 = 19.
  const Case cases[] = {
      {152, {0x0002, 0x0140}, 27, "Drive not ready (0002:0140)"},
      {207, {0xBEEF, 0x00A0}, 19, "Invalid floating point operation (BEEF:00A0)"},
      {7, {0x0001, 0x0002}, 28, "Unknown Error (0001:0002)"},
      {99, {0x0001, 0x0002}, 28, "Unknown Error (0001:0002)"},
      {153, {0x0001, 0x0002}, 28, "Unknown Error (0001:0002)"},
      {155, {0x0001, 0x0002}, 28, "Unknown Error (0001:0002)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // Every case is a program end of its own, so the handler is put back into the chain each time.
    errorScreen.Install();
    // The key that closed the previous window is still in the buffer, since the window does not
    // take it out.
    machine.Keys().Clear();
    EndWithError(c.number, c.where);
    ASSERT_FALSE(shown.empty());
    // From the console's 1-based column to the 0-based one of Chars: column 27 with 27 characters
    // becomes 26 to 52.
    const int first = c.column - 1, last = first + static_cast<int>(c.line.size()) - 1;
    EXPECT_EQ(Chars(11, first, last), c.line);
    EXPECT_EQ(Attrs(11, first, last), std::vector<uint8_t>(c.line.size(), 0x7E));
    // A blank on either side shows that the message is exactly this long, with nothing left over
    // before or after it.
    EXPECT_EQ(Chars(11, first - 1, first - 1), " ");
    EXPECT_EQ(Chars(11, last + 1, last + 1), " ");
  }
}

// Every text of the table, with the widest address, stays inside the window's message row:
// both sides of the row keep their half blocks and the whole line shows.
TEST_F(RuntimeErrorScreenTest, EveryTextFitsTheWindow) {
  for (const safety::RuntimeErrorEntry& entry : safety::RuntimeErrorTable()) {
    SCOPED_TRACE(entry.text);
    errorScreen.Install();
    machine.Keys().Clear();
    EndWithError(entry.number, {0xFFFF, 0xFFFF});
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(Chars(11, 9, 9), "\xDD");
    EXPECT_EQ(Chars(11, 69, 69), "\xDE");
    EXPECT_NE(Chars(11, 10, 68).find(std::string(entry.text) + " (FFFF:FFFF)"), std::string::npos);
  }
}

TEST_F(RuntimeErrorScreenTest, WindowRowsAndColours) {
  EndWithError(152, safety::kSiteLoadSongRead);
  const std::string dash(20, '\xC4');
  // The width adds up to 2 + 20 + 17 + 20 + 2 = 61 cells, which is columns 9 to 69 counted from 0.
  // The attributes below are built in the same pieces, so a change to the title must change both.
  const std::string border = "\xF9\xF9" + dash + "\xF9 RUNTIME ERROR \xF9" + dash + "\xF9\xF9";
  std::vector<uint8_t> borderAttrs = {0x48, 0x47};
  borderAttrs.insert(borderAttrs.end(), 20, 0x4F);
  borderAttrs.push_back(0x47);
  borderAttrs.insert(borderAttrs.end(), 15, 0x4F);
  borderAttrs.push_back(0x47);
  borderAttrs.insert(borderAttrs.end(), 20, 0x4F);
  borderAttrs.push_back(0x47);
  borderAttrs.push_back(0x48);
  ASSERT_EQ(border.size(), 61u);
  for (int row : {9, 13}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Chars(row, 9, 69), border);
    EXPECT_EQ(Attrs(row, 9, 69), borderAttrs);
  }
  std::vector<uint8_t> bodyAttrs(61, 0x7F);
  // The right edge has its own colour; the other 60 cells of a body row share 0x7F.
  bodyAttrs.back() = 0x78;
  for (int row : {10, 12}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Chars(row, 9, 69), "\xDD" + std::string(59, ' ') + "\xDE");
    EXPECT_EQ(Attrs(row, 9, 69), bodyAttrs);
  }
  // Nothing outside rows 10-14, columns 10-70 (1-based) is touched.
  EXPECT_EQ(Chars(8, 0, 79), std::string(80, ' '));
  EXPECT_EQ(Chars(14, 0, 79), std::string(80, ' '));
  EXPECT_EQ(Chars(11, 0, 8), std::string(9, ' '));
  EXPECT_EQ(Chars(11, 70, 79), std::string(10, ' '));
}

TEST_F(RuntimeErrorScreenTest, ErrorEndSoundsTheSweepAndEndsAsAFailure) {
  bool stoppedBeforeWindow = false;
  // The callback has to come before the first frame and the first tone, so both records must still
  // be empty when it runs.
  errorScreen.SetStopSong([&] { stoppedBeforeWindow = shown.empty() && tones.empty(); });
  EndWithError(203, safety::kSiteSelectorHeap);
  EXPECT_TRUE(stoppedBeforeWindow);
  std::vector<uint32_t> sweep;
  // 101 pitches, 1000 to 2000 Hz in steps of 10. Comparing the whole list also catches a step that
  // is missing, doubled or out of order.
  for (uint32_t hz = 1000; hz <= 2000; hz += 10) sweep.push_back(hz);
  EXPECT_EQ(tones, sweep);
  EXPECT_EQ(machine.SpeakerHz(), 0u);
  // The key that ended the wait is still there; the screen is cleared.
  ASSERT_TRUE(machine.KeyWaiting());
  // Peek leaves the key in place. The window waits for a key without reading it, so whoever reads
  // the keyboard next gets it.
  EXPECT_EQ(machine.Keys().Peek(), 'x');
  EXPECT_EQ(host::TextRows(machine).find_first_not_of(" \n"), std::string::npos);
  // The handler takes over the error: code and address are reset, and the number lives on only in
  // ProcessStatus.
  EXPECT_EQ(runtime.ExitCode(), 0);
  EXPECT_FALSE(runtime.ErrorAt().has_value());
  EXPECT_EQ(runtime.ProcessStatus(), 203);
}

// The window waits until a key is waiting and does not read it: keys typed before the error
// close it at once (no frame shows it) and are all still there, in order, afterwards.
TEST_F(RuntimeErrorScreenTest, AKeyTypedBeforeTheErrorClosesTheWindowAtOnceAndStays) {
  machine.Keys().Push(pc::kKeyF1);
  machine.Keys().Push('q');
  EndWithError(100, safety::kSiteLoadSongRead);
  EXPECT_FALSE(!shown.empty() && Chars(11, 26, 28) == "Dis") << "the window was never on a frame";
  EXPECT_EQ(host::TextRows(machine).find_first_not_of(" \n"), std::string::npos);
  EXPECT_EQ(tones.size(), 101u) << "the sweep still sounds";
  EXPECT_EQ(runtime.ProcessStatus(), 100);
  ASSERT_TRUE(machine.KeyWaiting());
  EXPECT_EQ(machine.Keys().Pop(), pc::kKeyF1);
  EXPECT_EQ(machine.Keys().Pop(), 'q');
}

TEST_F(RuntimeErrorScreenTest, OrdinaryEndsShowNothing) {
  struct Case {
    uint16_t exitCode;
    std::optional<pc::ErrorAddress> where;
  };
  // A normal end, an end with a code but no address, and an address with code 0. None of them is a
  // run-time error, because that takes a nonzero code and an address together.
  const Case cases[] = {{0, std::nullopt}, {5, std::nullopt}, {0, safety::kSiteLoadSongRead}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exitCode);
    bool stopped = false;
    errorScreen.Install();
    errorScreen.SetStopSong([&] { stopped = true; });
    console.ClrScr();
    uint64_t frames = machine.FrameCount();
    runtime.ExitCode() = c.exitCode;
    runtime.ErrorAt() = c.where;
    runtime.RunExitChain();
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(tones.empty());
    EXPECT_EQ(machine.FrameCount(), frames);  // no wait for a key
    // Code and address are cleared on this path too, and a plain exit code such as 5 does not
    // become a failure status.
    EXPECT_EQ(runtime.ExitCode(), 0);
    EXPECT_FALSE(runtime.ErrorAt().has_value());
    EXPECT_FALSE(runtime.ProcessStatus().has_value());
  }
}

TEST_F(RuntimeErrorScreenTest, ChainRunsFilterExitFirstAndTheDisplacedHandlerLast) {
  std::vector<std::string> order;
  // A handler that was there before both, and a keyboard handler that was there before the
  // filter.
  runtime.ExitSlot() = [&] { order.push_back("earlier handler"); };
  safety::RuntimeErrorScreen screen{console, runtime};
  screen.Install();
  int keysSeenByOldHandler = 0;
  // Must be set before the filter is installed: the filter then sits in front of it, and the
  // counter shows which keys get past the filter.
  machine.SetKeyboardVector([&](const pc::KeyEvent& e) {
    ++keysSeenByOldHandler;
    machine.BiosKeyboard(e);
  });
  safety::KeyFilter filter{machine, runtime};
  filter.InstallKeyFilter();
  const pc::KeyEvent ctrlC{0x2E, pc::kShiftCtrl, 0x2E03, 0};
  machine.DeliverKey(ctrlC);
  EXPECT_EQ(keysSeenByOldHandler, 0);
  screen.SetStopSong([&] {
    // Here the window is about to show: the filter must already be gone.
    machine.DeliverKey(ctrlC);
    order.push_back(keysSeenByOldHandler == 1 ? "window, filter removed" : "window, filter on");
    // Drops the Ctrl-C that has just come through, so the window starts its wait with an empty
    // buffer.
    machine.Keys().Clear();
  });
  EndWithError(152, safety::kSiteLoadSongRead);
  EXPECT_EQ(order, (std::vector<std::string>{"window, filter removed", "earlier handler"}));
}

TEST_F(RuntimeErrorScreenTest, QuitWhileTheWindowWaitsStillEndsAsAFailure) {
  std::vector<std::string> order;
  runtime.ExitSlot() = [&] { order.push_back("earlier handler"); };
  // Installed again because the assignment above replaced the fixture's handler; this time the
  // earlier one is kept behind it.
  errorScreen.Install();
  // No key is scheduled, so the wait ends through the idle limit. The quit must neither stop the
  // rest of the chain nor lose the status 100.
  host.SetIdleLimit(5);
  runtime.ExitCode() = 100;
  runtime.ErrorAt() = safety::kSiteLoadSongRead;
  runtime.RunExitChain();
  EXPECT_EQ(order, std::vector<std::string>{"earlier handler"});
  EXPECT_EQ(runtime.ProcessStatus(), 100);
}

}  // namespace
