#pragma once
// A virtual PC with the console and a scripted keyboard, working in a temporary directory
// that is current for the test and removed after it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "selector/directory_list.h"
#include "selector/file_selector.h"
#include "tests/common/console_fixture.h"

namespace selector_test {

namespace fs = std::filesystem;

class SelectorFixture : public qt_test::ConsoleFixture {
 protected:
  void SetUp() override {
    // Listed dates are local time; UTC makes them the same on every machine.
    setenv("TZ", "UTC", 1);
    tzset();
    startDir_ = fs::current_path();
    if (const char* home = std::getenv("HOME")) startHome_ = home;
    std::string pattern = (fs::temp_directory_path() / "qt-selector-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = fs::canonical(pattern);
    fs::current_path(root_);
    host_.SetIdleLimit(600);
    list_.InitMonthNames();
  }
  void TearDown() override {
    fs::current_path(startDir_);
    if (startHome_) {
      setenv("HOME", startHome_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A file of the given size, its modification time set when a date is given.
  void MakeFile(const fs::path& path, size_t size = 0, const std::tm* stamp = nullptr) {
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    if (stamp != nullptr) {
      std::tm local = *stamp;
      timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
  }
  void MakeDir(const fs::path& path) { fs::create_directories(path); }

  // Runs the dialog with one key a frame, then Esc; the screen as it was after the last
  // scripted key is kept in shown_.
  std::string Select(const std::vector<uint16_t>& keys, const std::string& mask = "*.HSC",
                     uint8_t topRow = 8) {
    std::vector<uint16_t> all = keys;
    all.push_back(pc::kKeyEsc);
    return Run(all, mask, topRow);
  }
  // Runs the dialog with keys that end it by choosing a file.
  std::string Chosen(const std::vector<uint16_t>& keys, const std::string& mask = "*.HSC") {
    return Run(keys, mask, 8);
  }
  std::string Run(const std::vector<uint16_t>& keys, const std::string& mask, uint8_t topRow) {
    uint64_t first = machine_.FrameCount() + 1;
    for (size_t i = 0; i < keys.size(); ++i) host_.PressAt(first + i, keys[i]);
    uint64_t after = first + keys.size() - 2;
    host_.SetFrameObserver([this, after](pc::Machine& m) {
      if (m.FrameCount() == after) {
        shown_.assign(m.TextMemory(), m.TextMemory() + pc::kTextScreenBytes);
        shownDir_ = pc::dos::CurrentDirectory();
        cursorVisibleWhileOpen_ = m.CursorVisible();
      }
    });
    return selector_.FileSelect(mask, topRow, 5);
  }

  void KeepScreen() {
    shown_.assign(machine_.TextMemory(), machine_.TextMemory() + pc::kTextScreenBytes);
  }
  // What the kept screen shows on 1-based row and columns.
  std::string ShownText(int row, int firstColumn, int lastColumn) const {
    std::string text;
    for (int c = firstColumn; c <= lastColumn; ++c) text += static_cast<char>(ShownCell(row, c));
    return text;
  }
  uint8_t ShownCell(int row, int column) const {
    return shown_[static_cast<size_t>(((row - 1) * 80 + column - 1) * 2)];
  }
  uint8_t ShownAttribute(int row, int column) const {
    return shown_[static_cast<size_t>(((row - 1) * 80 + column - 1) * 2 + 1)];
  }

  fs::path startDir_;
  std::optional<std::string> startHome_;
  fs::path root_;
  selector::DirectoryList list_{console_};
  selector::FileSelector selector_{console_, list_};
  std::vector<uint8_t> shown_;
  std::string shownDir_;
  bool cursorVisibleWhileOpen_ = true;
};

inline std::tm Stamp(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = 0;
  return t;
}

}  // namespace selector_test
