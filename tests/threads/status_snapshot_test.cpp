// Ticks on a second thread (as the audio thread runs them) while the main thread takes
// status snapshots: every snapshot shows the state between two whole ticks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/replayer/replay_rig.h"

namespace replayer::test {
namespace {

// Speed 1; orders 0, 1, end. Every row strikes the same note on all nine channels: pattern 0
// row r note r + 1, pattern 1 row r note 81h + r (past the key-off and instrument bytes). One
// note thus names the whole position.
SongBuilder LockstepSong() {
  SongBuilder song(2);
  song.Orders({0, 1, 0xFF});
  for (int p = 0; p < 2; ++p) {
    for (int row = 0; row < 64; ++row) {
      for (int c = 0; c < 9; ++c) {
        uint8_t effect = p == 0 && row == 0 && c == 0 ? 0xF0 : 0x00;
        song.Cell(p, row, c, static_cast<uint8_t>(p == 0 ? row + 1 : 0x81 + row), effect);
      }
    }
  }
  return song;
}

// Empty when the snapshot is one that some tick boundary shows; otherwise what is wrong.
std::string Inconsistency(const ReplayStatus& s) {
  if (s.Playing != 0xFF) return "not playing";
  const uint8_t note = s.LastNote[0];
  if (note == 0) {  // started, no tick yet
    return s.Row == 0 && s.OrderPos == 0 && s.Level[0] == 0xFF ? "" : "position without a note";
  }
  for (int c = 0; c < 9; ++c) {
    if (s.LastNote[c] != note || s.Level[c] != 15 || s.NoteStruck[c] != 0xFF ||
        s.Instrument[c] != c) {
      return "channels from different ticks";
    }
  }
  const int pattern = note > 0x80 ? 1 : 0;
  const int row = pattern == 0 ? note - 1 : note - 0x81;
  const int nextOrderPos = row == 63 ? (pattern == 0 ? 1 : 0) : pattern;
  if (s.Pattern != pattern || s.Row != (row + 1) % 64 || s.OrderPos != nextOrderPos) {
    return "position from another tick than the notes";
  }
  return "";
}

TEST(StatusSnapshot, NeverMixesTwoTicks) {
  ReplayRig rig;
  rig.Load(LockstepSong());
  rig.unit.StartSong();

  constexpr uint64_t kTicks = 300;
  std::atomic<bool> done{false};
  std::thread audio([&] {
    std::array<int16_t, 256> samples{};
    while (rig.machine.TimerTicks() < kTicks)
      rig.machine.RunSamples(samples.data(), samples.size());
    done = true;
  });

  uint64_t snapshots = 0;
  std::string firstProblem;
  while (!done) {
    ReplayStatus polled = rig.Poll();
    ReplayStatus copied;
    rig.services().CopyStatus(copied);
    ReplayState state = rig.services().SnapshotState();
    for (const ReplayStatus* s : {&polled, &copied, &state.Status}) {
      std::string problem = Inconsistency(*s);
      if (!problem.empty() && firstProblem.empty()) firstProblem = problem;
    }
    if (state.Status.LastNote[0] != 0 && state.Speed != 1) firstProblem = "speed not yet set";
    ++snapshots;
  }
  audio.join();
  EXPECT_EQ(firstProblem, "");
  EXPECT_GT(snapshots, 0u);
  const uint64_t lastRow = (kTicks - 1) % 128;  // rows of both patterns, from tick 1
  EXPECT_EQ(rig.Poll().LastNote[0], lastRow < 64 ? lastRow + 1 : 0x81 + lastRow - 64);
  rig.unit.StopSong();
}

TEST(StatusSnapshot, StopWhileTicksRunUnhooksCleanly) {
  ReplayRig rig;
  rig.Load(LockstepSong());
  rig.unit.StartSong();
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::array<int16_t, 256> samples{};
    while (!stop) rig.machine.RunSamples(samples.data(), samples.size());
  });
  while (rig.machine.TimerTicks() < 20) std::this_thread::yield();
  rig.unit.StopSong();
  const uint64_t ticksAtStop = rig.machine.TimerTicks();
  while (rig.machine.TimerTicks() < ticksAtStop + 5) std::this_thread::yield();
  stop = true;
  audio.join();
  ReplayStatus s = rig.Poll();
  EXPECT_EQ(s.Playing, 0);
  for (int c = 0; c < 9; ++c) EXPECT_EQ(s.LastNote[c], 0);
}

}  // namespace
}  // namespace replayer::test
