// hscc: compiles a readable score into an HSC song file.
//
//   hscc SCORE OUT
//
// A score is plain text, one statement a line; a word that begins with '#' starts a comment.
//
//   instrument N NAME char=C,M level=C,M attack=C,M sustain=C,M fb=V wave=C,M tune=T
//       Instrument N (0-127): register bytes in hex, carrier first, modulator second:
//       char = 20h (tremolo, vibrato, sustain, KSR, multiplier), level = 40h (key-scale
//       level, attenuation), attack = 60h (attack, decay), sustain = 80h (sustain level,
//       release), fb = C0h (feedback, connection), wave = E0h; tune = fine tune 0-F.
//       Fields left out are 0. Instruments 0-8 start on channels 1-9.
//   pattern P
//       Starts pattern P (0-127); the row lines below belong to it.
//   RR CELL CELL ...
//       Row RR (hex 00-3F) of the current pattern: up to nine cells, channel 1 first.
//       Rows left out are empty. A cell is one of
//         .        nothing
//         C-5 C#5  a note (octave 1-8 as the player screen shows it), optionally ":EE"
//         off      key off, optionally ":EE"
//         :EE      an effect byte alone (hex)
//         iNN      instrument change to NN (hex)
//   order P P ... [->N]
//       The order list: pattern numbers, then either nothing (the song ends and starts
//       over) or "->N", a jump to order position N.
//
// Exit status: 0 written, 1 a fault in the score (named with its line) or an I/O failure.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "replayer/song_format.h"

namespace {

using namespace replayer;

struct ScoreError {
  size_t line;
  std::string what;
};

struct Song {
  std::array<uint8_t, kInstruments * kInstrumentBytes> instruments{};
  std::vector<uint8_t> order;
  std::map<int, std::array<uint8_t, kPatternBytes>> patterns;
};

std::optional<unsigned> ParseHex(const std::string& text, unsigned max) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  if (value > max) return std::nullopt;
  return value;
}

std::optional<unsigned> ParseDecimal(const std::string& text, unsigned max) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

// "C-5", "F#3": the note number the replayer plays (1 = C in octave 1).
std::optional<uint8_t> ParseNote(const std::string& text) {
  static constexpr std::array<const char*, 12> kNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                         "F#", "G-", "G#", "A-", "A#", "B-"};
  if (text.size() != 3 || text[2] < '1' || text[2] > '8') return std::nullopt;
  for (size_t semitone = 0; semitone < kNames.size(); ++semitone) {
    if (text.compare(0, 2, kNames[semitone]) == 0) {
      return static_cast<uint8_t>((text[2] - '1') * 12 + static_cast<int>(semitone) + 1);
    }
  }
  return std::nullopt;
}

// One cell: the note byte and the effect byte.
std::optional<std::array<uint8_t, 2>> ParseCell(const std::string& cell) {
  if (cell == ".") return std::array<uint8_t, 2>{0, 0};
  if (cell.size() == 3 && cell[0] == 'i') {
    auto instrument = ParseHex(cell.substr(1), 0x7F);
    if (!instrument) return std::nullopt;
    return std::array<uint8_t, 2>{kNoteInstrument, static_cast<uint8_t>(*instrument)};
  }
  const size_t colon = cell.find(':');
  const std::string notePart = cell.substr(0, colon);
  uint8_t effect = 0;
  if (colon != std::string::npos) {
    auto value = ParseHex(cell.substr(colon + 1), 0xFF);
    if (!value || cell.size() - colon - 1 != 2) return std::nullopt;
    effect = static_cast<uint8_t>(*value);
  }
  uint8_t note = 0;
  if (notePart == "off") {
    note = kNoteKeyOff;
  } else if (!notePart.empty()) {
    auto parsed = ParseNote(notePart);
    if (!parsed) return std::nullopt;
    note = *parsed;
  } else if (colon == std::string::npos) {
    return std::nullopt;
  }
  return std::array<uint8_t, 2>{note, effect};
}

// Byte places of the paired fields within an instrument record: carrier, modulator.
struct FieldPlace {
  const char* name;
  int carrier;
  int modulator;  // -1 for a single-byte field
  unsigned max;
};
namespace in = instrument;
constexpr std::array<FieldPlace, 7> kFields = {{
    {"char", in::kCarrierCharacter, in::kModulatorCharacter, 0xFF},
    {"level", in::kCarrierLevel, in::kModulatorLevel, 0xFF},
    {"attack", in::kCarrierAttackDecay, in::kModulatorAttackDecay, 0xFF},
    {"sustain", in::kCarrierSustainRelease, in::kModulatorSustainRelease, 0xFF},
    {"fb", in::kFeedbackConnection, -1, 0xFF},
    {"wave", in::kCarrierWave, in::kModulatorWave, 0x03},
    {"tune", in::kFineTune, -1, 0x0F},
}};

std::optional<std::string> ParseInstrument(std::istringstream& words, Song& song) {
  std::string number, name;
  words >> number >> name;
  auto index = ParseDecimal(number, kInstruments - 1);
  if (!index || name.empty()) return "instrument needs a number 0-127 and a name";
  uint8_t* record = &song.instruments[*index * kInstrumentBytes];
  std::string field;
  while (words >> field) {
    const size_t eq = field.find('=');
    const std::string key = field.substr(0, eq);
    const FieldPlace* place = nullptr;
    for (const FieldPlace& f : kFields) {
      if (key == f.name) place = &f;
    }
    if (!place || eq == std::string::npos) return "unknown instrument field '" + field + "'";
    const std::string value = field.substr(eq + 1);
    const size_t comma = value.find(',');
    if ((comma == std::string::npos) != (place->modulator < 0)) {
      return std::string("field ") + place->name +
             (place->modulator < 0 ? " takes one value" : " takes carrier,modulator");
    }
    auto first = ParseHex(value.substr(0, comma), place->max);
    if (!first) return "bad value in '" + field + "'";
    if (key == "tune") {
      record[place->carrier] = static_cast<uint8_t>(*first << in::kFineTuneShift);
    } else {
      record[place->carrier] = static_cast<uint8_t>(*first);
    }
    if (place->modulator >= 0) {
      auto second = ParseHex(value.substr(comma + 1), place->max);
      if (!second) return "bad value in '" + field + "'";
      record[place->modulator] = static_cast<uint8_t>(*second);
    }
  }
  return std::nullopt;
}

std::optional<std::string> ParseOrder(std::istringstream& words, Song& song) {
  std::string entry;
  while (words >> entry) {
    if (entry.rfind("->", 0) == 0) {
      auto target = ParseDecimal(entry.substr(2), 48);
      if (!target) return "a jump goes to an order position 0-48";
      song.order.push_back(static_cast<uint8_t>(kOrderJump + *target));
      if (words >> entry) return "nothing may follow a jump";
      return std::nullopt;
    }
    auto pattern = ParseDecimal(entry, 127);
    if (!pattern) return "bad pattern number '" + entry + "'";
    song.order.push_back(static_cast<uint8_t>(*pattern));
  }
  song.order.push_back(kOrderEnd);
  return std::nullopt;
}

std::optional<ScoreError> ParseScore(std::istream& in, Song& song) {
  std::string text;
  size_t lineNumber = 0;
  std::array<uint8_t, kPatternBytes>* pattern = nullptr;
  int lastRow = -1;
  bool haveOrder = false;
  while (std::getline(in, text)) {
    ++lineNumber;
    if (!text.empty() && text.back() == '\r') text.pop_back();  // a score saved with CRLF
    // A comment starts with a "#" that begins a word (a sharp note such as F#4 has one inside).
    for (size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at + 1)) {
      if (at == 0 || text[at - 1] == ' ' || text[at - 1] == '\t') {
        text.resize(at);
        break;
      }
    }
    std::istringstream words(text);
    std::string first;
    if (!(words >> first)) continue;
    std::optional<std::string> fault;
    if (first == "instrument") {
      fault = ParseInstrument(words, song);
    } else if (first == "pattern") {
      std::string number;
      words >> number;
      auto p = ParseDecimal(number, 127);
      if (!p) {
        fault = "pattern needs a number 0-127";
      } else if (song.patterns.count(static_cast<int>(*p))) {
        fault = "pattern " + number + " is given twice";
      } else {
        pattern = &song.patterns[static_cast<int>(*p)];
        pattern->fill(0);
        lastRow = -1;
      }
    } else if (first == "order") {
      if (haveOrder) fault = "only one order list";
      haveOrder = true;
      if (!fault) fault = ParseOrder(words, song);
      if (!fault && song.order.size() > kOrderEntries) fault = "the order list holds 51 entries";
    } else if (auto row = ParseHex(first, kRowsPerPattern - 1); row && first.size() == 2) {
      if (!pattern) {
        fault = "a row before any pattern";
      } else if (static_cast<int>(*row) <= lastRow) {
        fault = "rows go in rising order";
      } else {
        lastRow = static_cast<int>(*row);
        std::string cell;
        size_t channel = 0;
        while (!fault && words >> cell) {
          auto bytes = ParseCell(cell);
          if (channel == kRowCells) {
            fault = "more than nine cells";
          } else if (!bytes) {
            fault = "bad cell '" + cell + "'";
          } else {
            const size_t at = *row * kRowBytes + channel * 2;
            (*pattern)[at] = (*bytes)[0];
            (*pattern)[at + 1] = (*bytes)[1];
            ++channel;
          }
        }
      }
    } else {
      fault = "unknown statement '" + first + "'";
    }
    if (fault) return ScoreError{lineNumber, *fault};
  }
  if (!haveOrder) return ScoreError{lineNumber, "the score has no order list"};
  for (uint8_t entry : song.order) {
    if (entry < kOrderJump && !song.patterns.count(entry)) {
      return ScoreError{lineNumber, "the order list names pattern " + std::to_string(entry) +
                                        ", which the score does not give"};
    }
  }
  return std::nullopt;
}

// The file: instruments, order list padded with end marks, patterns 0..highest.
std::vector<uint8_t> SongBytes(const Song& song) {
  std::vector<uint8_t> bytes(song.instruments.begin(), song.instruments.end());
  std::vector<uint8_t> order = song.order;
  order.resize(kOrderEntries, kOrderEnd);
  bytes.insert(bytes.end(), order.begin(), order.end());
  const int count = song.patterns.empty() ? 0 : song.patterns.rbegin()->first + 1;
  for (int p = 0; p < count; ++p) {
    auto found = song.patterns.find(p);
    if (found == song.patterns.end()) {
      bytes.insert(bytes.end(), kPatternBytes, 0);
    } else {
      bytes.insert(bytes.end(), found->second.begin(), found->second.end());
    }
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hscc SCORE OUT\n");
    return 1;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "hscc: cannot read %s\n", argv[1]);
    return 1;
  }
  Song song;
  if (auto error = ParseScore(in, song)) {
    std::fprintf(stderr, "hscc: %s:%zu: %s\n", argv[1], error->line, error->what.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = SongBytes(song);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "hscc: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
