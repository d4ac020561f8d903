/*
 * Feeds the bytes a terminal sends to the key decoder and compares the PC key events that come
 * out: BIOS code, scan code and shift state. Bytes go in through Feed, which returns the keys
 * completed so far and holds back an unfinished sequence; Pending tells that something is held,
 * and Flush stands for the pause that settles it. One table decodes whole inputs with a Flush at
 * the end, a second splits sequences over several reads without one, and the last test follows a
 * lone ESC through all three calls.
 */
#include "host/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::KeyDecoder;

constexpr uint8_t kCtrl = pc::kShiftCtrl;
constexpr uint8_t kAlt = pc::kShiftAlt;
constexpr uint8_t kShift = pc::kShiftLeft;

// The compared part of a key event. The BIOS code usually holds the scan code above the character,
// as 1E61h for the letter a, but not always: F11 has BIOS code 8500h and scan code 57h, and Alt-1
// has 7800h and 02h. The scan code is therefore checked on its own.
struct Key {
  uint16_t biosCode;
  uint8_t scanCode;
  uint8_t shiftState;
  bool operator==(const Key&) const = default;
};

// GoogleTest finds this operator by the type's namespace and uses it to print keys in a failed
// comparison; otherwise it would show only raw bytes.
std::ostream& operator<<(std::ostream& out, const Key& key) {
  char text[48];
  std::snprintf(text, sizeof text, "{%04Xh scan %02Xh shift %02Xh}", key.biosCode, key.scanCode,
                key.shiftState);
  return out << text;
}

std::vector<Key> Keys(const std::vector<pc::KeyEvent>& events) {
  std::vector<Key> keys;
  for (const pc::KeyEvent& e : events) keys.push_back({e.biosCode, e.scanCode, e.shiftState});
  return keys;
}

// All bytes at once, then the pause that ends a lone ESC.
std::vector<Key> DecodeAll(const std::string& bytes) {
  KeyDecoder decoder;
  std::vector<Key> keys = Keys(decoder.Feed(bytes));
  // What Feed held back comes last, so the keys stay in the order typed. A lone ESC becomes a key
  // only here.
  for (const Key& key : Keys(decoder.Flush())) keys.push_back(key);
  return keys;
}

// A character outside ASCII becomes its code page 437 code with scan code 0, so C3 A9 gives 82h,
// and one without a usable code gives no key. After a broken UTF-8 sequence the next byte still
// counts: C3h followed by a parenthesis gives the parenthesis. In xterm sequences the parameter
// after the semicolon carries the shift state, 2 for Shift and 5 for Ctrl.
TEST(KeyDecoder, TurnsTerminalBytesIntoPcKeys) {
  struct Case {
    const char* name;
    // A std::string and not a C string, because the Ctrl-2 case is a single NUL byte, which would
    // end a C string at once.
    std::string bytes;
    std::vector<Key> keys;
  } cases[] = {
      {"Esc alone", "\x1b", {{0x011B, 0x01, 0}}},
      {"Enter (CR)", "\r", {{0x1C0D, 0x1C, 0}}},
      {"Enter (LF)", "\n", {{0x1C0D, 0x1C, 0}}},
      {"Tab", "\t", {{0x0F09, 0x0F, 0}}},
      {"Backspace (DEL)", "\x7f", {{0x0E08, 0x0E, 0}}},
      {"Backspace (BS)", "\x08", {{0x0E08, 0x0E, 0}}},
      {"letter", "a", {{0x1E61, 0x1E, 0}}},
      {"capital", "Q", {{0x1051, 0x10, kShift}}},
      {"digit and symbol", "1!", {{0x0231, 0x02, 0}, {0x0221, 0x02, kShift}}},
      {"space", " ", {{0x3920, 0x39, 0}}},
      {"UTF-8 e acute", "\xC3\xA9", {{0x0082, 0x00, 0}}},
      {"UTF-8 box line", "\xE2\x94\x80", {{0x00C4, 0x00, 0}}},
      {"UTF-8 not in 437", "\xE2\x82\xAC", {}},
      {"UTF-8 music note is no Enter", "\xE2\x99\xAA", {}},
      {"invalid UTF-8", "\xC3(", {{0x0A28, 0x0A, kShift}}},
      {"Ctrl-C", "\x03", {{0x2E03, 0x2E, kCtrl}}},
      {"Ctrl-2 (NUL)", std::string(1, '\0'), {{0x0300, 0x03, kCtrl}}},
      {"Ctrl-backslash", "\x1c", {{0x2B1C, 0x2B, kCtrl}}},
      {"Ctrl-Z", "\x1a", {{0x2C1A, 0x2C, kCtrl}}},
      {"F1 xterm", "\x1bOP", {{0x3B00, 0x3B, 0}}},
      {"F4 xterm", "\x1bOS", {{0x3E00, 0x3E, 0}}},
      {"F1 VT220", "\x1b[11~", {{0x3B00, 0x3B, 0}}},
      {"F5", "\x1b[15~", {{0x3F00, 0x3F, 0}}},
      {"F6", "\x1b[17~", {{0x4000, 0x40, 0}}},
      {"F10", "\x1b[21~", {{0x4400, 0x44, 0}}},
      {"F11", "\x1b[23~", {{0x8500, 0x57, 0}}},
      {"F12", "\x1b[24~", {{0x8600, 0x58, 0}}},
      {"F1 Linux console", "\x1b[[A", {{0x3B00, 0x3B, 0}}},
      {"F5 Linux console", "\x1b[[E", {{0x3F00, 0x3F, 0}}},
      {"Up", "\x1b[A", {{0x4800, 0x48, 0}}},
      {"Down application mode", "\x1bOB", {{0x5000, 0x50, 0}}},
      {"Right", "\x1b[C", {{0x4D00, 0x4D, 0}}},
      {"Left", "\x1b[D", {{0x4B00, 0x4B, 0}}},
      {"Home xterm", "\x1b[H", {{0x4700, 0x47, 0}}},
      {"Home VT220", "\x1b[1~", {{0x4700, 0x47, 0}}},
      {"Home rxvt", "\x1b[7~", {{0x4700, 0x47, 0}}},
      {"End xterm", "\x1b[F", {{0x4F00, 0x4F, 0}}},
      {"End application mode", "\x1bOF", {{0x4F00, 0x4F, 0}}},
      {"End VT220", "\x1b[4~", {{0x4F00, 0x4F, 0}}},
      {"PgUp", "\x1b[5~", {{0x4900, 0x49, 0}}},
      {"PgDn", "\x1b[6~", {{0x5100, 0x51, 0}}},
      {"Insert", "\x1b[2~", {{0x5200, 0x52, 0}}},
      {"Delete", "\x1b[3~", {{0x5300, 0x53, 0}}},
      {"Ctrl-Up xterm", "\x1b[1;5A", {{0x4800, 0x48, kCtrl}}},
      {"Shift-F5 xterm", "\x1b[15;2~", {{0x3F00, 0x3F, kShift}}},
      {"Shift-Tab", "\x1b[Z", {{0x0F00, 0x0F, kShift}}},
      {"Alt-x", "\x1bx", {{0x2D00, 0x2D, kAlt}}},
      {"Alt-1",
       "\x1b"
       "1",
       {{0x7800, 0x02, kAlt}}},
      {"Esc twice", "\x1b\x1b", {{0x011B, 0x01, 0}, {0x011B, 0x01, 0}}},
      {"Esc then Up", "\x1b\x1b[A", {{0x011B, 0x01, 0}, {0x4800, 0x48, 0}}},
      {"ESC [ alone is Alt-[", "\x1b[", {{0x1A00, 0x1A, kAlt}}},
      {"unknown sequence is dropped", "\x1b[99~x", {{0x2D78, 0x2D, 0}}},
      {"cut-off sequence is dropped", "\x1b[1;", {}},
      {"mouse-like report is dropped", "\x1b[<0;1;1M", {}},
      {"keys in a row", "\x1b[Aq\r", {{0x4800, 0x48, 0}, {0x1071, 0x10, 0}, {0x1C0D, 0x1C, 0}}},
  };
  // Each case gets a new decoder inside DecodeAll, so bytes held back by one cannot leak into the
  // next.
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeAll(c.bytes), c.keys) << c.name;
  }
}

TEST(KeyDecoder, WaitsForTheRestOfASequenceSplitAcrossReads) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<Key> keys;
  } cases[] = {
      {"F1 in two reads", {"\x1b", "OP"}, {{0x3B00, 0x3B, 0}}},
      {"PgDn in three reads", {"\x1b[", "6", "~"}, {{0x5100, 0x51, 0}}},
      {"UTF-8 in two reads", {"\xC3", "\xA9"}, {{0x0082, 0x00, 0}}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (const std::string& read : c.reads) {
      // Flush is not called here: the keys must come from Feed alone, as soon as the last byte of
      // the sequence has arrived.
      for (const Key& key : Keys(decoder.Feed(read))) keys.push_back(key);
    }
    // A completed sequence must leave nothing held back, or a later pause could produce an extra
    // key.
    EXPECT_FALSE(decoder.Pending()) << c.name;
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

TEST(KeyDecoder, LoneEscWaitsForThePause) {
  KeyDecoder decoder;
  // ESC may be the first byte of an arrow or function key, so Feed returns nothing yet and Pending
  // reports that a decision is open.
  EXPECT_TRUE(decoder.Feed("\x1b").empty());
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(Keys(decoder.Flush()), (std::vector<Key>{{0x011B, 0x01, 0}}));
  // Flush settles the ESC once; were it still pending, the next pause would give a second Esc.
  EXPECT_FALSE(decoder.Pending());
}

}  // namespace
