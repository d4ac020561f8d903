/*
 * Opens app::FileErrorWindow over a filled text screen on a headless machine and compares the
 * screen before, during and after it. WindowRun does the whole run in its constructor, so the test
 * reads finished results: the rows the frame observer copied while the window was up, the snapshot
 * from before, and the machine as the call left it.
 */
#include "app/file_error_window.h"

#include <gtest/gtest.h>

#include "host/headless/headless_host.h"
#include "screen_cells.h"

namespace {

using app_test::AttributeAt;
using app_test::Row;

struct WindowRun {
  pc::Machine machine;
  pc::Runtime runtime;
  // Members are built in declaration order, so machine and runtime must stay above the host and
  // console made from them.
  host::HeadlessHost host{machine};
  console::Console console{machine, runtime, {}};
  std::string during[25];
  uint8_t messageAttribute = 0;
  bool captured = false;

  explicit WindowRun(uint8_t code) {
    console.TextMode(pc::kColourTextMode);
    for (int row = 1; row <= 25; ++row) {
      console.GotoXY(1, row);
      console.Write("row " + std::to_string(row) + " of the screen behind the window");
    }
    host.SetFrameObserver([this](pc::Machine& m) {
      // Keeps the first observed frame; the key is scripted for frame 3, so the window is still
      // waiting then.
      if (captured) return;
      captured = true;
      for (int row = 1; row <= 25; ++row) during[row - 1] = Row(m, row);
      messageAttribute = AttributeAt(m, 32, 12);
    });
    before = host::TextSnapshot(machine);
    host.PressAt(3, 'x');
    app::FileErrorWindow(console, code);
  }
  std::string before;
};

TEST(FileErrorWindow, ShowsTheMessageOfTheCodeAndPutsTheScreenBack) {
  struct Case {
    uint8_t code;
    std::string message;
  } cases[] = {
      {2, "File not found !"},
      {3, "Path not found !"},
      {5, "Access denied !"},
      {6, "Invalid Handle !"},
      {8, "Out of memory !"},
      {15, "Unknown error ! (#15)"},
      {255, "Unknown error ! (#255)"},
      {4, ""},
      {0, ""},
  };
  const std::string border = "\xF9\xF9" + std::string(24, '\xC4') + "\xF9 ERROR \xF9" +
                             std::string(24, '\xC4') + "\xF9\xF9";
  const std::string inside = "\xDD" + std::string(59, ' ') + "\xDE";
  for (const Case& c : cases) {
    WindowRun run(c.code);
    EXPECT_EQ(run.during[9].substr(9, 61), border) << int(c.code);
    EXPECT_EQ(run.during[13].substr(9, 61), border) << int(c.code);
    EXPECT_EQ(run.during[10].substr(9, 61), inside) << int(c.code);
    std::string messageRow = inside;
    // The slice starts at column 10, so offset 22 is column 32, the cell whose attribute the
    // observer reads.
    messageRow.replace(22, c.message.size(), c.message);
    EXPECT_EQ(run.during[11].substr(9, 61), messageRow) << int(c.code);
    EXPECT_EQ(run.during[8].substr(0, 5), "row 9") << "row 9 is left alone";
    if (!c.message.empty()) {
      EXPECT_EQ(run.messageAttribute, 0xFE);  // blinking yellow on light grey
    }
    EXPECT_EQ(host::TextSnapshot(run.machine), run.before) << int(c.code);
    EXPECT_FALSE(run.machine.KeyWaiting()) << "the key is thrown away";
  }
}

}  // namespace
