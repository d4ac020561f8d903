// The replayer unit's operations and services: status snapshots, start and stop, timer
// chaining and poll mode.
#include <gtest/gtest.h>

#include "tests/replayer/replay_rig.h"

namespace replayer::test {
namespace {

// Drives a replayer unit on a virtual machine and checks its state from outside, through status
// snapshots, counted register writes and callbacks. A test builds its own ReplayRig, sets options,
// observers or a song, starts the replay and steps it with RunTicks. Poll then refreshes the
// status buffer, which is compared as 40 raw bytes or field by field. Expected snapshots begin as
// the idle status built here and change just the fields that should differ. The last tests cover
// who calls the tick: the timer, or the program through PolledTick.
ReplayStatus IdleStatus() {
  ReplayStatus s;
  s.Instrument.fill(0xFF);
  s.Level.fill(0xFF);
  return s;
}

// At two ticks a row, channel 0 is struck in tick 1 and channel 2 in tick 3, so a test can tell
// from the status how far the replay came.
SongBuilder NoteSong() {
  SongBuilder song;
  song.Cell(0, 0, 0, 1).Cell(0, 1, 2, 13);
  return song;
}

// Status returns the buffer as the last poll left it, so a caller has to poll first to see FFh in
// the two arrays.
TEST(ReplayStatusLifecycle, BeforeAnySongOnlyInstrumentAndLevelAreFFh) {
  ReplayRig rig;
  EXPECT_EQ(Bytes(rig.unit.Status()), Bytes(ReplayStatus{}));  // the buffer before a poll
  EXPECT_EQ(Bytes(rig.Poll()), Bytes(IdleStatus()));
}

TEST(ReplayStatusLifecycle, RightAfterStartChannelsHoldTheirInstrument) {
  ReplayRig rig;
  rig.Load(NoteSong());
  rig.unit.StartSong();
  ReplayStatus expected = IdleStatus();
  for (uint8_t c = 0; c < 9; ++c) expected.Instrument[c] = c;
  expected.Playing = 0xFF;
  EXPECT_EQ(Bytes(rig.Poll()), Bytes(expected));
  EXPECT_EQ(rig.machine.Now(), 0u);  // the start's writes come before the first sample
}

TEST(ReplayStatusLifecycle, AfterStopPositionAndNoteStruckStay) {
  ReplayRig rig;
  rig.Load(NoteSong());
  rig.unit.StartSong();
  rig.RunTicks(3);  // rows 0 and 1; channel 2 struck in tick 3
  rig.unit.StopSong();
  ReplayStatus expected = IdleStatus();
  // Channel 0 was struck in tick 1, but its flag is clear again by tick 3, so channel 2 is the one
  // left marked. Stopping resets the instruments to FFh and keeps this flag.
  expected.NoteStruck[2] = 0xFF;
  expected.Row = 2;
  EXPECT_EQ(Bytes(rig.Poll()), Bytes(expected));
  EXPECT_FALSE(rig.unit.SongStarted());
}

TEST(ReplayStatusLifecycle, SecondStartSongDoesNothing) {
  ReplayRig rig;
  rig.Load(NoteSong());
  rig.unit.StartSong();
  rig.RunTicks(3);
  int writes = rig.writes;
  rig.unit.StartSong();
  EXPECT_EQ(rig.writes, writes);
  EXPECT_EQ(rig.Poll().Row, 2);
}

TEST(ReplayStatusLifecycle, StopSongWhileIdleChangesNothing) {
  ReplayRig rig;
  rig.unit.StopSong();
  EXPECT_EQ(rig.writes, 0);
  EXPECT_FALSE(rig.unit.SongStarted());
  EXPECT_EQ(Bytes(rig.Poll()), Bytes(IdleStatus()));
}

// Bytes of an absent image read as zero, which gives an order entry of 0 and cells without note or
// effect. The position still moves: rows 0, 1 and 2 play in ticks 1, 3 and 5, leaving Row at 3.
TEST(ReplayStatusLifecycle, StartWithoutImagePlaysSilence) {
  ReplayRig rig;
  rig.unit.StartSong();
  rig.RunTicks(5);
  ReplayStatus s = rig.Poll();
  EXPECT_EQ(s.Playing, 0xFF);
  EXPECT_EQ(s.Row, 3);
  for (int c = 0; c < 9; ++c) EXPECT_EQ(s.LastNote[c], 0);
}

TEST(ReplayerServices, NumbersOutsideTheTableDoNothing) {
  ReplayRig rig;
  rig.Load(NoteSong());
  rig.unit.StartSong();
  rig.RunTicks(1);
  const ReplayStatus before = rig.Poll();
  const int writes = rig.writes;
  for (int number : {8, 9, 255}) rig.services().ReplayerService(static_cast<uint8_t>(number));
  EXPECT_EQ(Bytes(rig.Poll()), Bytes(before));
  EXPECT_EQ(rig.writes, writes);
  EXPECT_EQ(rig.services().State().FadeActive, 0);
  EXPECT_EQ(rig.services().State().RasterBar, 0);
}

TEST(ReplayerServices, ByNumberReachTheirService) {
  ReplayRig rig;
  Replayer& r = rig.services();
  r.ReplayerService(static_cast<uint8_t>(Service::FadeOut));
  EXPECT_EQ(r.State().FadeActive, 0xFF);
  r.ReplayerService(static_cast<uint8_t>(Service::ToggleRasterBar));
  EXPECT_EQ(r.State().RasterBar, 0xFF);
  r.ReplayerService(static_cast<uint8_t>(Service::ToggleRasterBar));
  EXPECT_EQ(r.State().RasterBar, 0x00);
  ServiceInputs detect;
  detect.port = 0x220;  // nothing there
  ServiceResult result = r.ReplayerService(static_cast<uint8_t>(Service::Detect), detect);
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.port, 0xFFFF);
  ReplayStatus copy;
  ServiceInputs copyTo;
  copyTo.destination = &copy;
  r.ReplayerService(static_cast<uint8_t>(Service::CopyStatus), copyTo);
  // No PollStatus call comes before this, so the service cannot depend on one to fill the caller's
  // copy.
  EXPECT_EQ(Bytes(copy), Bytes(IdleStatus()));
}

// A fade flag that outlived the start would make the new song fade from its first ticks.
TEST(ReplayerServices, FadeOutWhileIdleIsClearedByTheNextStart) {
  ReplayRig rig;
  rig.services().FadeOut();
  EXPECT_EQ(rig.services().State().FadeActive, 0xFF);
  rig.unit.StartSong();
  EXPECT_EQ(rig.services().State().FadeActive, 0);
  EXPECT_EQ(rig.services().State().FadeLevel, 0);
}

TEST(ReplayerServices, TickCallbackRunsAfterEveryTickUntilRemoved) {
  ReplayRig rig;
  int calls = 0;
  rig.services().SetTickCallback(1, [&] { ++calls; });
  rig.unit.StartSong();
  rig.RunTicks(4);
  // An enable value of 0 removes the callback even though a callable is passed. Had that one been
  // installed, the count would jump by 100 a tick.
  rig.services().SetTickCallback(0, [&] { calls += 100; });
  rig.RunTicks(2);
  EXPECT_EQ(calls, 4);
}

TEST(ReplayerServices, RowObserverSeesEachRowBeforeItPlays) {
  ReplayRig rig;
  std::vector<std::array<uint8_t, 3>> rows;
  rig.services().SetRowObserver([&](uint8_t orderPos, uint8_t row, uint8_t speed) {
    rows.push_back({orderPos, row, speed});
  });
  rig.unit.StartSong();
  rig.RunTicks(5);
  EXPECT_EQ(rows, (std::vector<std::array<uint8_t, 3>>{{0, 0, 2}, {0, 1, 2}, {0, 2, 2}}));
}

struct TimerCase {
  const char* name;
  // Kept as a raw byte, so the table can also pass a value other than 0 and 1.
  uint8_t exclusiveOption;
  int callsWhilePlaying;  // of the previous handler, during 5 ticks
};

void PrintTo(const TimerCase& c, std::ostream* os) {
  *os << c.name;
}

class TimerChaining : public testing::TestWithParam<TimerCase> {};

// The previous handler's count is followed through three stages. It gets 2 calls before the start,
// then 0 or 5 during the replay, then 3 after the stop, which proves that StopSong put the old
// vector back. The totals are 5 when exclusive and 10 when chained.
TEST_P(TimerChaining, PreviousHandlerCalledOnlyWhenChaining) {
  ReplayRig rig;
  int previousCalls = 0;
  rig.machine.SetTimerVector([&] { ++previousCalls; });
  rig.RunTicks(2);
  ASSERT_EQ(previousCalls, 2);
  rig.unit.SetReplayOptions(replayer::PollMode::kTimerTick,
                            static_cast<replayer::TimerUse>(GetParam().exclusiveOption));
  rig.unit.StartSong();
  rig.RunTicks(5);
  EXPECT_EQ(previousCalls - 2, GetParam().callsWhilePlaying);
  EXPECT_EQ(rig.Poll().Row, 3);  // the replay ticked either way
  rig.unit.StopSong();
  rig.RunTicks(3);
  EXPECT_EQ(previousCalls - 2 - GetParam().callsWhilePlaying, 3);  // back as before
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerChaining,
                         testing::Values(TimerCase{"Exclusive", 1, 0}, TimerCase{"Chained", 0, 5},
                                         TimerCase{"AnyOtherValueChains", 2, 5}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PollMode, NothingPlaysWithoutPolledTick) {
  ReplayRig rig;
  rig.unit.SetReplayOptions(replayer::PollMode::kPolled, replayer::TimerUse::kExclusive);
  rig.unit.StartSong();
  rig.RunTicks(4);
  EXPECT_EQ(rig.Poll().Row, 0);
  // The count is 1 from the start itself; four timer ticks in poll mode leave it there.
  EXPECT_EQ(rig.services().State().TickCount, 1);
}

// A timer tick in poll mode marks work as due without counting how much. After three ticks the
// first PolledTick plays one tick, raising TickCount from 1 to 2, and the second finds nothing
// due. Time missed between calls is not made up.
TEST(PollMode, TicksBetweenCallsCollapseIntoOne) {
  ReplayRig rig;
  rig.Load(NoteSong());
  rig.unit.SetReplayOptions(replayer::PollMode::kPolled, replayer::TimerUse::kExclusive);
  rig.unit.StartSong();
  rig.RunTicks(3);
  rig.services().PolledTick();  // plays row 0
  rig.services().PolledTick();  // nothing due
  ReplayStatus s = rig.Poll();
  EXPECT_EQ(s.Row, 1);
  EXPECT_EQ(s.LastNote[0], 1);
  EXPECT_EQ(rig.services().State().TickCount, 2);
}

TEST(PollMode, PolledTickDoesNothingWhenIdleOrTimerDriven) {
  ReplayRig rig;
  rig.services().PolledTick();
  EXPECT_EQ(rig.writes, 0);
  rig.unit.StartSong();  // timer-driven: TimerTick plays, nothing is left pending
  rig.RunTicks(1);
  const int writes = rig.writes;
  rig.services().PolledTick();
  EXPECT_EQ(rig.writes, writes);
  EXPECT_EQ(rig.services().State().TickCount, 2);
}

// Chaining happens in the timer handler, so the old handler is called each tick although
// PolledTick is never called here.
TEST(PollMode, ChainsWhenAsked) {
  ReplayRig rig;
  int previousCalls = 0;
  rig.machine.SetTimerVector([&] { ++previousCalls; });
  rig.unit.SetReplayOptions(replayer::PollMode::kPolled, replayer::TimerUse::kChainOldTimer);
  rig.unit.StartSong();
  rig.RunTicks(3);
  EXPECT_EQ(previousCalls, 3);
}

TEST(RasterBar, ColoursPaletteZeroAroundTheTickAndPutsItBack) {
  ReplayRig rig;
  rig.services().ToggleRasterBar();
  std::vector<uint8_t> palette0;
  // The row observer runs inside the tick, which makes it the place to sample the border colour
  // register while the bar is shown. Rows play in ticks 1 and 3, hence two samples.
  rig.services().SetRowObserver(
      [&](uint8_t, uint8_t, uint8_t) { palette0.push_back(rig.machine.AttributeRegisters()[0]); });
  rig.unit.StartSong();
  rig.RunTicks(3);
  EXPECT_EQ(palette0, (std::vector<uint8_t>{0x01, 0x01}));  // seen from inside the row ticks
  EXPECT_EQ(rig.machine.AttributeRegisters()[0], 0x00);
}

TEST(RasterBar, PolledTicksShowNoBar) {
  ReplayRig rig;
  rig.services().ToggleRasterBar();
  std::vector<uint8_t> palette0;
  rig.services().SetRowObserver(
      [&](uint8_t, uint8_t, uint8_t) { palette0.push_back(rig.machine.AttributeRegisters()[0]); });
  rig.unit.SetReplayOptions(replayer::PollMode::kPolled, replayer::TimerUse::kExclusive);
  rig.unit.StartSong();
  rig.RunTicks(1);
  rig.services().PolledTick();
  EXPECT_EQ(palette0, (std::vector<uint8_t>{0x00}));
}

}  // namespace
}  // namespace replayer::test
