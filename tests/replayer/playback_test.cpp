// What the replay publishes tick by tick: order-list walking, rows, levels and struck notes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tests/replayer/replay_rig.h"

namespace replayer::test {
namespace {

// No card: the replay runs the same, and virtual time costs no chip rendering.
pc::MachineConfig NoCard() {
  pc::MachineConfig config;
  config.oplPort = std::nullopt;
  return config;
}

// A case gives the start of the order list and the pattern that the status must show after each
// row.
struct OrderCase {
  const char* name;
  std::vector<uint8_t> orders;
  std::optional<uint8_t> entry48;
  std::vector<uint8_t> patterns;  // pattern of each row played
};

void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.name;
}

// Patterns 0..2 end after their row 0 (a break), so each order position lasts one row.
const OrderCase kOrderCases[] = {
    {"EndMarkRepeatsFromStart", {0, 1, 0xFF}, std::nullopt, {0, 1, 0, 1, 0, 1}},
    {"JumpRepeatsPosition1", {0, 1, 0x81}, std::nullopt, {0, 1, 1, 1, 1}},
    {"Target49GoesToStart", {0, 1, 0xB1}, std::nullopt, {0, 1, 0, 1, 0}},
    {"Target48IsKept", {0, 0xB0}, 2, {0, 2, 0, 2}},
    {"Target50GoesToStart", {0, 2, 0xB2}, std::nullopt, {0, 2, 0, 2}},
    {"MarkerAtTargetIsAPatternNumber", {0, 0x82, 0x83}, std::nullopt, {0, 0x83, 0x83, 0x83}},
    {"MarkerAtStartIsAPatternNumber", {0x82, 1}, std::nullopt, {0x82, 0x82, 0x82}},
    {"PatternBeyondTheData", {5, 1}, std::nullopt, {5, 5, 5}},
};

// An entry with the top bit set jumps to the position in its low seven bits: 81h goes to 1 and B0h
// to 48, while B1h (49) and B2h (50) go to 0. The entry found at the target is taken as a pattern
// number even if its own top bit is set.
class OrderList : public testing::TestWithParam<OrderCase> {};

TEST_P(OrderList, PlaysPatternsInThisOrder) {
  const OrderCase& c = GetParam();
  SongBuilder song(3);
  for (int p = 0; p < 3; ++p) song.Cell(p, 0, 0, 0, 0x01);
  std::vector<uint8_t> orders = c.orders;
  if (c.entry48) {
    // Pads with end marks so that index 48 exists. In Target48IsKept, B0h at position 1 then jumps
    // over the padding to pattern 2.
    orders.resize(49, 0xFF);
    orders[48] = *c.entry48;
  }
  song.Orders(orders);
  ReplayRig rig(NoCard());
  rig.Load(song);
  rig.unit.StartSong();
  std::vector<uint8_t> played;
  for (size_t row = 0; row < c.patterns.size(); ++row) {
    // Row 0 plays on the first tick and later rows follow two ticks apart, so each poll sees a row
    // that has just been played.
    rig.RunTicks(row == 0 ? 1 : 2);
    played.push_back(rig.Poll().Pattern);
  }
  EXPECT_EQ(played, c.patterns);
}

INSTANTIATE_TEST_SUITE_P(Cases, OrderList, testing::ValuesIn(kOrderCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Fills all 51 order entries with pattern 0, leaving no end mark or jump to stop the walk.
TEST(OrderListWithoutEndMark, RunsIntoThePatternDataAndWrapsAt256) {
  SongBuilder song(1);
  song.Orders(std::vector<uint8_t>(51, 0x00)).Cell(0, 0, 0, 0, 0x01);
  ReplayRig rig(NoCard());
  rig.Load(song);
  std::vector<int> positions;
  // Set before StartSong so that position 0 is seen too. Repeats are collapsed because position 52
  // reports 64 rows.
  rig.services().SetRowObserver([&](uint8_t orderPos, uint8_t, uint8_t) {
    if (positions.empty() || positions.back() != orderPos) positions.push_back(orderPos);
  });
  rig.unit.StartSong();
  // Positions 51 and 52 read the first cell's bytes (00h, 01h): 52 plays pattern 1, beyond
  // the data, for 64 rows; every other position is a one-row pattern 0.
  rig.RunTicks(2 * (52 + 64 + 203 + 1));
  std::vector<int> expected;
  for (int p = 0; p < 256; ++p) expected.push_back(p);
  expected.push_back(0);
  EXPECT_EQ(positions, expected);
}

// A case edits a new song through build, then names one status value and what it must be after
// successive ticks.
struct TickSeriesCase {
  const char* name;
  std::function<void(SongBuilder&)> build;
  std::function<int(const ReplayStatus&)> field;
  std::vector<int> afterEachTick;  // from tick 1
};

void PrintTo(const TickSeriesCase& c, std::ostream* os) {
  *os << c.name;
}

// Bytes 2 and 3 of the record hold the level registers: attenuation in the low six bits, key
// scaling in the top two. 50h therefore attenuates by 16, not 80.
InstrumentBytes Levels(uint8_t carrier, uint8_t modulator) {
  InstrumentBytes record{};
  record[2] = carrier;
  record[3] = modulator;
  return record;
}

// Row is the row to be played next, so it already reads 1 after the first tick. The low digit of
// an Fx effect is the ticks per row less one: F2h gives three ticks, F0h one. The meter drops by
// one a tick and goes from 0 to FFh, which means idle; a note with both attenuations at 63 starts
// at (128 - 126) / 8 = 0.
const TickSeriesCase kSeriesCases[] = {
    {"FirstTickPlaysRow0ThenEverySecondTick",
     [](SongBuilder&) {},
     [](const ReplayStatus& s) { return s.Row; },
     {1, 1, 2, 2, 3}},
    {"Speed3StepsRowEveryThirdTick",
     [](SongBuilder& s) { s.Cell(0, 0, 0, 0, 0xF2); },
     [](const ReplayStatus& s) { return s.Row; },
     {1, 1, 1, 2, 2, 2, 3}},
    {"SpeedF0StepsRowEveryTick",
     [](SongBuilder& s) { s.Cell(0, 0, 0, 0, 0xF0); },
     [](const ReplayStatus& s) { return s.Row; },
     {1, 2, 3, 4}},
    {"LoudNoteFallsFrom15ToIdle",
     [](SongBuilder& s) { s.Cell(0, 0, 4, 1); },
     [](const ReplayStatus& s) { return s.Level[4]; },
     {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xFF, 0xFF}},
    {"SilentNoteShowsLevel0ThenIdle",
     [](SongBuilder& s) { s.Instrument(0, Levels(0x3F, 0x3F)).Cell(0, 0, 0, 1); },
     [](const ReplayStatus& s) { return s.Level[0]; },
     {0, 0xFF, 0xFF}},
    {"LevelFromBothAttenuations",
     [](SongBuilder& s) { s.Instrument(0, Levels(0x50, 0x18)).Cell(0, 0, 0, 1); },
     [](const ReplayStatus& s) { return s.Level[0]; },
     {11, 10}},  // (128 - 16 - 24) / 8
    {"LevelEffectSetsTheMeter",
     [](SongBuilder& s) { s.Cell(0, 0, 0, 1, 0xAF); },
     [](const ReplayStatus& s) { return s.Level[0]; },
     {8, 7}},  // (128 - 60) / 8
    {"NoteStruckForOneTick",
     [](SongBuilder& s) { s.Cell(0, 0, 1, 1); },
     [](const ReplayStatus& s) { return s.NoteStruck[1]; },
     {0xFF, 0, 0, 0}},
    {"NoteStruckInSuccessiveRows",
     [](SongBuilder& s) { s.Cell(0, 0, 1, 1, 0xF0).Cell(0, 1, 1, 2).Cell(0, 2, 1, 3); },
     [](const ReplayStatus& s) { return s.NoteStruck[1]; },
     {0xFF, 0xFF, 0xFF, 0}},
    {"KeyOffKeepsLastNote",
     [](SongBuilder& s) { s.Cell(0, 0, 0, 5).Cell(0, 1, 0, 0x7F); },
     [](const ReplayStatus& s) { return s.LastNote[0]; },
     {5, 5, 5, 5}},
    {"KeyOffKeepsLevelFalling",
     [](SongBuilder& s) { s.Cell(0, 0, 0, 5).Cell(0, 1, 0, 0x7F); },
     [](const ReplayStatus& s) { return s.Level[0]; },
     {15, 14, 13, 12}},
    {"InstrumentCellShowsNewInstrument",
     [](SongBuilder& s) { s.Cell(0, 0, 3, 0x80, 0xA5); },
     [](const ReplayStatus& s) { return s.Instrument[3]; },
     {0x25}},
    {"BreakMidRowMovesToNextOrder",
     [](SongBuilder& s) {
       // Replaces the song passed in, since this case needs exactly two patterns.
       s = SongBuilder(2);
       // The break sits in channel 3, part way through the row. The three fields are packed into
       // one number: 1000 is order position 1 with pattern 0 still showing, and 1101 two ticks
       // later is pattern 1 with row 1 next.
       s.Orders({0, 1}).Cell(0, 0, 3, 0, 0x01);
     },
     [](const ReplayStatus& s) { return s.OrderPos * 1000 + s.Pattern * 100 + s.Row; },
     {1000, 1000, 1101}},
};

class TickSeries : public testing::TestWithParam<TickSeriesCase> {};

TEST_P(TickSeries, PublishesAfterEachTick) {
  const TickSeriesCase& c = GetParam();
  SongBuilder song;
  c.build(song);
  ReplayRig rig(NoCard());
  rig.Load(song);
  rig.unit.StartSong();
  std::vector<int> seen;
  for (size_t k = 0; k < c.afterEachTick.size(); ++k) {
    // Polls after single ticks, because a value such as NoteStruck lasts for one tick and a longer
    // run would miss it.
    rig.RunTicks(1);
    seen.push_back(c.field(rig.Poll()));
  }
  EXPECT_EQ(seen, c.afterEachTick);
}

INSTANTIATE_TEST_SUITE_P(Cases, TickSeries, testing::ValuesIn(kSeriesCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ScaleLevel, KeyScaleBitsAndFadeEnds) {
  struct Row {
    uint8_t level, fade, expected;
  };
  // The top two bits change as a two-bit number negated modulo 4: 1 becomes 3 (40h to C0h), 3
  // becomes 1, and 0 and 2 stay. The fade raises the attenuation in the low six bits, 14h with
  // fade 1 giving 15h. Level 3Fh with fade 63 must stay 3Fh, as a carry out of those six bits
  // would alter the key scaling.
  const Row rows[] = {
      {0x00, 0, 0x00}, {0x3F, 0, 0x3F},  {0x40, 0, 0xC0}, {0x80, 0, 0x80},  {0xC0, 0, 0x40},
      {0x14, 0, 0x14}, {0x00, 63, 0x3F}, {0x14, 1, 0x15}, {0x3F, 63, 0x3F}, {0x00, 32, 0x20},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ScaleLevel(r.level, r.fade), r.expected)
        << "level " << int(r.level) << " fade " << int(r.fade);
  }
}

}  // namespace
}  // namespace replayer::test
