/*
 * Translates between code page 437 and Unicode in both directions from one table of UTF-8 strings.
 * Going to UTF-8 is a plain index into that table. Going back, printable ASCII maps to itself, and
 * the rest is searched in a sorted list of code points, built from the upper half of the table
 * when it is first needed. The two directions are not exact inverses: codes 00h-1Fh and 7Fh have a
 * text but are never returned for a character.
 */
#include "pc/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

#include "pc/utf8.h"

namespace pc {

namespace {

// What each code shows on the adapter's built-in font, as UTF-8 (00h as a blank, FFh as the
// no-break space).
constexpr const char* kCp437Utf8[256] = {
    "\x20",         "\xE2\x98\xBA", "\xE2\x98\xBB", "\xE2\x99\xA5",
    "\xE2\x99\xA6", "\xE2\x99\xA3", "\xE2\x99\xA0", "\xE2\x80\xA2",  // 00h
    "\xE2\x97\x98", "\xE2\x97\x8B", "\xE2\x97\x99", "\xE2\x99\x82",
    "\xE2\x99\x80", "\xE2\x99\xAA", "\xE2\x99\xAB", "\xE2\x98\xBC",  // 08h
    "\xE2\x96\xBA", "\xE2\x97\x84", "\xE2\x86\x95", "\xE2\x80\xBC",
    "\xC2\xB6",     "\xC2\xA7",     "\xE2\x96\xAC", "\xE2\x86\xA8",  // 10h
    "\xE2\x86\x91", "\xE2\x86\x93", "\xE2\x86\x92", "\xE2\x86\x90",
    "\xE2\x88\x9F", "\xE2\x86\x94", "\xE2\x96\xB2", "\xE2\x96\xBC",  // 18h
    "\x20",         "\x21",         "\x22",         "\x23",
    "\x24",         "\x25",         "\x26",         "\x27",  // 20h
    "\x28",         "\x29",         "\x2A",         "\x2B",
    "\x2C",         "\x2D",         "\x2E",         "\x2F",  // 28h
    "\x30",         "\x31",         "\x32",         "\x33",
    "\x34",         "\x35",         "\x36",         "\x37",  // 30h
    "\x38",         "\x39",         "\x3A",         "\x3B",
    "\x3C",         "\x3D",         "\x3E",         "\x3F",  // 38h
    "\x40",         "\x41",         "\x42",         "\x43",
    "\x44",         "\x45",         "\x46",         "\x47",  // 40h
    "\x48",         "\x49",         "\x4A",         "\x4B",
    "\x4C",         "\x4D",         "\x4E",         "\x4F",  // 48h
    "\x50",         "\x51",         "\x52",         "\x53",
    "\x54",         "\x55",         "\x56",         "\x57",  // 50h
    "\x58",         "\x59",         "\x5A",         "\x5B",
    "\x5C",         "\x5D",         "\x5E",         "\x5F",  // 58h
    "\x60",         "\x61",         "\x62",         "\x63",
    "\x64",         "\x65",         "\x66",         "\x67",  // 60h
    "\x68",         "\x69",         "\x6A",         "\x6B",
    "\x6C",         "\x6D",         "\x6E",         "\x6F",  // 68h
    "\x70",         "\x71",         "\x72",         "\x73",
    "\x74",         "\x75",         "\x76",         "\x77",  // 70h
    "\x78",         "\x79",         "\x7A",         "\x7B",
    "\x7C",         "\x7D",         "\x7E",         "\xE2\x8C\x82",  // 78h
    "\xC3\x87",     "\xC3\xBC",     "\xC3\xA9",     "\xC3\xA2",
    "\xC3\xA4",     "\xC3\xA0",     "\xC3\xA5",     "\xC3\xA7",  // 80h
    "\xC3\xAA",     "\xC3\xAB",     "\xC3\xA8",     "\xC3\xAF",
    "\xC3\xAE",     "\xC3\xAC",     "\xC3\x84",     "\xC3\x85",  // 88h
    "\xC3\x89",     "\xC3\xA6",     "\xC3\x86",     "\xC3\xB4",
    "\xC3\xB6",     "\xC3\xB2",     "\xC3\xBB",     "\xC3\xB9",  // 90h
    "\xC3\xBF",     "\xC3\x96",     "\xC3\x9C",     "\xC2\xA2",
    "\xC2\xA3",     "\xC2\xA5",     "\xE2\x82\xA7", "\xC6\x92",  // 98h
    "\xC3\xA1",     "\xC3\xAD",     "\xC3\xB3",     "\xC3\xBA",
    "\xC3\xB1",     "\xC3\x91",     "\xC2\xAA",     "\xC2\xBA",  // A0h
    "\xC2\xBF",     "\xE2\x8C\x90", "\xC2\xAC",     "\xC2\xBD",
    "\xC2\xBC",     "\xC2\xA1",     "\xC2\xAB",     "\xC2\xBB",  // A8h
    "\xE2\x96\x91", "\xE2\x96\x92", "\xE2\x96\x93", "\xE2\x94\x82",
    "\xE2\x94\xA4", "\xE2\x95\xA1", "\xE2\x95\xA2", "\xE2\x95\x96",  // B0h
    "\xE2\x95\x95", "\xE2\x95\xA3", "\xE2\x95\x91", "\xE2\x95\x97",
    "\xE2\x95\x9D", "\xE2\x95\x9C", "\xE2\x95\x9B", "\xE2\x94\x90",  // B8h
    "\xE2\x94\x94", "\xE2\x94\xB4", "\xE2\x94\xAC", "\xE2\x94\x9C",
    "\xE2\x94\x80", "\xE2\x94\xBC", "\xE2\x95\x9E", "\xE2\x95\x9F",  // C0h
    "\xE2\x95\x9A", "\xE2\x95\x94", "\xE2\x95\xA9", "\xE2\x95\xA6",
    "\xE2\x95\xA0", "\xE2\x95\x90", "\xE2\x95\xAC", "\xE2\x95\xA7",  // C8h
    "\xE2\x95\xA8", "\xE2\x95\xA4", "\xE2\x95\xA5", "\xE2\x95\x99",
    "\xE2\x95\x98", "\xE2\x95\x92", "\xE2\x95\x93", "\xE2\x95\xAB",  // D0h
    "\xE2\x95\xAA", "\xE2\x94\x98", "\xE2\x94\x8C", "\xE2\x96\x88",
    "\xE2\x96\x84", "\xE2\x96\x8C", "\xE2\x96\x90", "\xE2\x96\x80",  // D8h
    "\xCE\xB1",     "\xC3\x9F",     "\xCE\x93",     "\xCF\x80",
    "\xCE\xA3",     "\xCF\x83",     "\xC2\xB5",     "\xCF\x84",  // E0h
    "\xCE\xA6",     "\xCE\x98",     "\xCE\xA9",     "\xCE\xB4",
    "\xE2\x88\x9E", "\xCF\x86",     "\xCE\xB5",     "\xE2\x88\xA9",  // E8h
    "\xE2\x89\xA1", "\xC2\xB1",     "\xE2\x89\xA5", "\xE2\x89\xA4",
    "\xE2\x8C\xA0", "\xE2\x8C\xA1", "\xC3\xB7",     "\xE2\x89\x88",  // F0h
    "\xC2\xB0",     "\xE2\x88\x99", "\xC2\xB7",     "\xE2\x88\x9A",
    "\xE2\x81\xBF", "\xC2\xB2",     "\xE2\x96\xA0", "\xC2\xA0",  // F8h
};

}  // namespace

// Every uint8_t value has an entry, so no range check is needed. The result points to a string
// literal: it lives as long as the program and must not be freed. Code 80h gives the bytes C3h
// 87h. Codes 00h and 20h both give a space, so the text alone doesn't tell them apart.
const char* Cp437ToUtf8(uint8_t code) {
  return kCp437Utf8[code];
}

// Matches exact code points, with no folding of look-alikes: the micro sign U+00B5 gives E6h, but
// the Greek small mu U+03BC gives nothing. A space gives 20h, never 00h, and the house U+2302,
// which 7Fh shows, gives nothing.
std::optional<uint8_t> UnicodeToCp437(char32_t codePoint) {
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<uint8_t>(codePoint);
  // The upper half by code point, sorted once for a binary search.
  using Entry = std::pair<char32_t, uint8_t>;
  // Built once, by the first call that gets past the ASCII test, and read-only afterwards. The
  // language makes this initialization run once even when several threads arrive together.
  static const std::array<Entry, 128> kUpperHalf = [] {
    std::array<Entry, 128> table{};
    // An int counter is needed, as a uint8_t would wrap from FFh to 0 and the loop would never
    // end.
    for (int code = 0x80; code <= 0xFF; ++code) {
      // Decoding the display table keeps a single source for both directions, so a changed entry
      // there changes the reverse lookup too. Each string must hold exactly one character, since
      // only the first is decoded. Slot 0 becomes {U+00C7, 80h}.
      table[static_cast<size_t>(code - 0x80)] = {DecodeUtf8(kCp437Utf8[code]).codePoint,
                                                 static_cast<uint8_t>(code)};
    }
    // Pairs sort by code point first. Sorting breaks the link between slot and code, which is why
    // each entry carries its code.
    std::sort(table.begin(), table.end());
    return table;
  }();
  // What is left below 80h is control codes and 7Fh. The lowest code point in the list is U+00A0,
  // so a search could not find them either.
  if (codePoint < 0x80) return std::nullopt;
  // Code 0 makes this the smallest pair for its code point, so the search stops at the matching
  // entry if there is one. For U+00E9 the key {E9h, 0} lands on {E9h, 82h}, and the result is 82h.
  auto it = std::lower_bound(kUpperHalf.begin(), kUpperHalf.end(), Entry{codePoint, 0});
  // lower_bound gives the next larger entry when there is no match, so the code point must be
  // compared: U+20AC lands on U+2219 and is turned down. The end test has to come first, since
  // U+263A lies past the last entry, U+25A0, and there is nothing to read there.
  if (it == kUpperHalf.end() || it->first != codePoint) return std::nullopt;
  return it->second;
}

}  // namespace pc
