// The register writes of a replay, tick by tick, for small built songs.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "tests/replayer/log_support.h"

namespace replayer::test {
namespace {

// Builds small songs in memory, replays them for a set number of ticks and compares the sound chip
// writes with what is expected. A SongBuilder lays out the bytes, RegisterLogOf turns them into
// text lines, and WritesOf picks out one tick, and if wanted one channel, as a single string. The
// first test compares a whole log with a stored file. Two tables feed parameterised tests, one for
// notes, effects and instruments and one for the fade. Tag 0 holds the writes made by the start,
// ahead of the first tick.
TEST(RegisterLog, StartThreeTicksAndStopMatchTheGoldenLog) {
  SongBuilder song;
  for (int i = 0; i < 9; ++i) {
    InstrumentBytes record{};
    // Each of the 108 bytes gets a value of its own, instrument in the high digit and position in
    // the low one: byte 4 of instrument 3 is 34h. A swapped register or channel then shows in the
    // log.
    for (int k = 0; k < 12; ++k) record[k] = static_cast<uint8_t>(i << 4 | k);
    song.Instrument(i, record);
  }
  std::vector<std::string> lines = RegisterLogOf(song, LogOptions(3, true));

  std::ifstream golden(std::string(QT_SOURCE_DIR) +
                       "/tests/data/replayer/start_three_ticks_stop.log");
  ASSERT_TRUE(golden) << "golden log missing";
  std::vector<std::string> expected;
  for (std::string line; std::getline(golden, line);) {
    if (!line.empty() && line[0] != '#') expected.push_back(line);
  }
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
}

struct TickCase {
  const char* name;
  // Takes the song by reference, so a case can edit the default song or put a larger one in its
  // place.
  std::function<void(SongBuilder&)> build;
  const char* tag;       // the tick whose writes are compared
  int channel;           // -1: every write of that tick
  const char* expected;  // "RR VV ..." in the order written
};

// Sets one property against zeros, such as byte 11, whose high digit is added to the note's
// frequency: 30h turns 6Bh into 6Eh.
InstrumentBytes WithByte(size_t index, uint8_t value) {
  InstrumentBytes record{};
  record[index] = value;
  return record;
}

// Instrument 0 (channel 0) is all zeros unless a case says otherwise; row r plays at tick 2r+1.
const TickCase kTickCases[] = {
    {"NoteInBlock0", [](SongBuilder& s) { s.Cell(0, 1, 0, 1); }, "3", -1, "B0 00 A0 6B B0 21"},
    {"NoteInBlock1", [](SongBuilder& s) { s.Cell(0, 1, 0, 13); }, "3", -1, "B0 00 A0 6B B0 25"},
    {"NoteInBlock7", [](SongBuilder& s) { s.Cell(0, 1, 0, 96); }, "3", -1, "B0 00 A0 AE B0 3E"},
    {"Note97RunsIntoKeyOnBit", [](SongBuilder& s) { s.Cell(0, 1, 0, 97); }, "3", -1,
     "B0 00 A0 6B B0 41"},
    {"Note81hAsNumber129", [](SongBuilder& s) { s.Cell(0, 1, 0, 0x81); }, "3", -1,
     "B0 00 A0 41 B0 4A"},
    {"NoteFFh", [](SongBuilder& s) { s.Cell(0, 1, 0, 0xFF); }, "3", -1, "B0 00 A0 98 B0 75"},
    {"NoteOnChannel8", [](SongBuilder& s) { s.Cell(0, 1, 8, 1); }, "3", -1, "B8 00 A8 6B B8 21"},
    {"KeyOffClearsOnlyKeyOn", [](SongBuilder& s) { s.Cell(0, 0, 0, 1).Cell(0, 1, 0, 0x7F); }, "3",
     -1, "A0 6B B0 01"},
    {"SlideUpAfterNote", [](SongBuilder& s) { s.Cell(0, 1, 0, 1, 0x12); }, "3", -1,
     "B0 00 A0 6E B0 21"},
    {"SlideDownAfterNote", [](SongBuilder& s) { s.Cell(0, 1, 0, 1, 0x21); }, "3", -1,
     "B0 00 A0 69 B0 21"},
    {"SlideWrapsWithoutCarry",
     [](SongBuilder& s) {
       // The low digit plus one is the step. Row 1 gives BEh in tick 3, and rows 2 to 6 go on
       // through CEh, DEh, EEh and FEh to 0Eh in tick 13. B0 stays at 22h because the overflow is
       // not carried into the high frequency bits.
       s.Cell(0, 1, 0, 12, 0x1F);  // AEh + 10h
       for (int row = 2; row <= 6; ++row) s.Cell(0, row, 0, 0, 0x1F);
     },
     "13", -1, "A0 0E B0 22"},
    {"SlideDownWrapsWithoutBorrow",
     [](SongBuilder& s) {
       // Tick 3 gives 5Bh, and each later row takes off 10h: 0Bh in tick 13, then FBh in tick 15,
       // with B0 still at 21h.
       s.Cell(0, 1, 0, 1, 0x2F);  // 6Bh - 10h
       for (int row = 2; row <= 7; ++row) s.Cell(0, row, 0, 0, 0x2F);
     },
     "15", -1, "A0 FB B0 21"},
    {"CarrierLevelEffect", [](SongBuilder& s) { s.Cell(0, 1, 0, 0, 0xA5); }, "3", -1, "43 14"},
    {"ModulatorLevelEffect", [](SongBuilder& s) { s.Cell(0, 1, 0, 0, 0xB5); }, "3", -1, "40 14"},
    {"VolumeEffectNonAdditive", [](SongBuilder& s) { s.Cell(0, 1, 0, 0, 0xC5); }, "3", -1, "43 14"},
    {"VolumeEffectAdditive",
     [](SongBuilder& s) { s.Instrument(0, WithByte(8, 0x01)).Cell(0, 1, 0, 0, 0xC5); }, "3", -1,
     "43 14 40 14"},
    {"OtherEffectsDoNothing",
     [](SongBuilder& s) {
       s.Cell(0, 1, 0, 0, 0x35)
           .Cell(0, 1, 1, 0, 0xD2)
           .Cell(0, 1, 2, 0, 0x02)
           .Cell(0, 1, 3, 0, 0xE7);
     },
     "3", -1, ""},
    {"SameInstrumentWritesNothing",
     [](SongBuilder& s) { s.Cell(0, 0, 0, 1).Cell(0, 1, 0, 0x80, 0); }, "3", -1, ""},
    {"InstrumentBit7Ignored", [](SongBuilder& s) { s.Cell(0, 1, 0, 0x80, 0x80); }, "3", -1, ""},
    {"OtherInstrumentLoads",
     [](SongBuilder& s) {
       s.Instrument(5, {0x21, 0x31, 0x50, 0x05, 0xF1, 0xF2, 0x53, 0x74, 0x00, 0x01, 0x02, 0x00});
       // Note 80h makes the second byte an instrument number instead of an effect, and its bit 7
       // is dropped, so 85h selects instrument 5.
       s.Cell(0, 1, 0, 0x80, 0x85);
     },
     "3", -1,
     // The load in record order, then the levels: key-scale 1 goes out as 3 (D0h).
     "B0 00 C0 00 23 21 20 31 63 F1 60 F2 83 53 80 74 E3 01 E0 02 43 50 40 05 43 D0 40 05"},
    {"InstrumentWithFineTuneRestartsOldFrequency",
     [](SongBuilder& s) {
       // Row 0 leaves note 1 sounding at 6Bh with B0 at 21h. The load in row 1 clears B0 first;
       // the fine-tune of 2 then writes 6Dh and the old 21h, which sets key-on again.
       s.Instrument(9, WithByte(11, 0x20)).Cell(0, 0, 0, 1).Cell(0, 1, 0, 0x80, 9);
     },
     "3", -1,
     "B0 00 C0 00 23 00 20 00 63 00 60 00 83 00 80 00 E3 00 E0 00 43 00 40 00 A0 6D B0 21 43 00 "
     "40 00"},
    {"FineTuneWritesFrequencyEveryTick",
     [](SongBuilder& s) { s.Instrument(0, WithByte(11, 0x30)); }, "2", -1, "A0 03 B0 00"},
    {"FineTuneAddsToNote",
     [](SongBuilder& s) { s.Instrument(0, WithByte(11, 0x30)).Cell(0, 1, 0, 1); }, "4", -1,
     "A0 6E B0 21"},
    {"SpeedF0PlaysARowEveryTick", [](SongBuilder& s) { s.Cell(0, 1, 0, 0, 0xF0).Cell(0, 2, 0, 1); },
     "4", -1, "B0 00 A0 6B B0 21"},
    {"SpeedFFWaits16Ticks", [](SongBuilder& s) { s.Cell(0, 1, 0, 0, 0xFF).Cell(0, 2, 0, 1); }, "19",
     -1, "B0 00 A0 6B B0 21"},
    {"SpeedFFNotYetAtTick18", [](SongBuilder& s) { s.Cell(0, 1, 0, 0, 0xFF).Cell(0, 2, 0, 1); },
     "18", -1, ""},
    {"BreakLetsLaterChannelsPlay",
     [](SongBuilder& s) { s.Cell(0, 1, 3, 0, 0x01).Cell(0, 1, 4, 1); }, "3", -1,
     "B4 00 A4 6B B4 21"},
    {"BreakGoesToNextOrder",
     [](SongBuilder& s) {
       s = SongBuilder(2);
       // The break in row 1 makes tick 5 play row 0 of the second order entry. Note 1 in row 2 of
       // pattern 0 is a decoy: without the break, tick 5 would end in B0 21 instead of B0 25.
       s.Orders({0, 1}).Cell(0, 1, 3, 0, 0x01).Cell(0, 2, 0, 1).Cell(1, 0, 0, 13);
     },
     "5", -1, "B0 00 A0 6B B0 25"},
    {"PatternBeyondDataPlaysNothing",
     [](SongBuilder& s) { s.Orders({0x05}).Cell(0, 0, 0, 1).Cell(0, 1, 0, 1); }, "3", -1, ""},
    {"TruncatedCellReadsZero", [](SongBuilder& s) { s.Cell(0, 1, 0, 1).Truncate(1587 + 18); }, "3",
     -1, ""},
    {"TruncatedCellStillPlaysBytesBeforeTheEnd",
     [](SongBuilder& s) { s.Cell(0, 1, 0, 1).Truncate(1587 + 19); }, "3", -1, "B0 00 A0 6B B0 21"},
    {"ShortImageLoadsPartOfInstrument",
     [](SongBuilder& s) {
       // Bytes 0 to 4 survive, so 43h still gets 03 from byte 2, while 60h, fed by byte 5, gets
       // 00.
       s.Instrument(0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).Truncate(5);
     },
     // The reset's writes to channel 0, then the load.
     "0", 0,
     "20 00 23 00 40 00 43 00 60 00 63 00 80 00 83 00 A0 00 B0 00 C0 00 B0 00 C0 00 23 01 20 02 63 "
     "05 60 00 83 00 80 00 E3 00 E0 00 43 03 40 04"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TickCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TickCase& c, std::ostream* os) {
  *os << c.name;
}

class RegisterLogTick : public testing::TestWithParam<TickCase> {};

TEST_P(RegisterLogTick, WritesAsPrescribed) {
  const TickCase& c = GetParam();
  SongBuilder song;
  c.build(song);
  std::vector<std::string> lines = RegisterLogOf(song, LogOptions(20));
  EXPECT_EQ(WritesOf(lines, c.tag, c.channel), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegisterLogTick, testing::ValuesIn(kTickCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct FadeCase {
  const char* name;
  uint8_t channel0Connection;  // byte 8 of instrument 0
  uint8_t effect;              // channel 0, row 1 (tick 3)
  // The tick named here still plays at the unfaded level; the first step follows in the next one.
  uint32_t fadeAtTick;
  const char* tag;
  int channel;
  const char* expected;
};

// C5h means a level of 5 x 4 = 14h. With the fade asked for at tick 3, that tick still writes 14h
// and tick 4 writes 15h. A fade asked for at tick 2 reaches 3Fh, the most that six level bits
// hold, in tick 2 + 63 = 65.
const FadeCase kFadeCases[] = {
    // Fade level 1 after the first step: carriers at attenuation 1, a non-additive modulator
    // keeps its stored level.
    {"FirstStepAdditive", 0x01, 0x00, 2, "3", 0, "43 01 40 01"},
    {"FirstStepNonAdditive", 0x00, 0x00, 2, "3", 0, "43 01 40 00"},
    {"FirstStepOtherChannel", 0x01, 0x00, 2, "3", 5, "4D 01 4A 00"},
    {"VolumeEffectBeforeStep", 0x01, 0xC5, 3, "3", 0, "43 14 40 14"},
    {"VolumeEffectScaledAdditive", 0x01, 0xC5, 3, "4", 0, "43 15 40 15"},
    {"VolumeEffectScaledNonAdditive", 0x00, 0xC5, 3, "4", 0, "43 15 40 00"},
    {"NoStepBeforeFade", 0x01, 0x00, 2, "2", -1, ""},
    {"SilentAfter63Steps", 0x01, 0x00, 2, "65", 0, "43 3F 40 3F"},
    {"NothingAfterTheEnd", 0x01, 0x00, 2, "66", -1, ""},
};

void PrintTo(const FadeCase& c, std::ostream* os) {
  *os << c.name;
}

class RegisterLogFade : public testing::TestWithParam<FadeCase> {};

TEST_P(RegisterLogFade, ScalesLevels) {
  const FadeCase& c = GetParam();
  SongBuilder song;
  song.Instrument(0, WithByte(8, c.channel0Connection)).Cell(0, 1, 0, 0, c.effect);
  std::vector<std::string> lines = RegisterLogOf(song, LogOptions(70, false, c.fadeAtTick));
  EXPECT_EQ(WritesOf(lines, c.tag, c.channel), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegisterLogFade, testing::ValuesIn(kFadeCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(RegisterLog, LinesAreTickTaggedUpperCaseHex) {
  SongBuilder song;
  // Both digits of the two values are letters, so lower-case output would fail the comparison.
  song.Instrument(0, {0xAB, 0xCD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  std::vector<std::string> lines = RegisterLogOf(song, LogOptions(1));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "0 23 AB"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "0 20 CD"), lines.end());
  EXPECT_EQ(lines.back(), "stop DF 00");
}

}  // namespace
}  // namespace replayer::test
