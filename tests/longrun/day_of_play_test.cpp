// A song played for a whole day of song time on virtual time, with the monitor refreshing every
// display frame: the timer keeps its schedule to the tick, the replay state stays within its
// ranges at every status copy, and the process does not grow.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "display/display_tables.h"
#include "display/monitor.h"
#include "display/player_options.h"
#include "display/text_screen.h"
#include "host/headless/headless_host.h"
#include "pc/machine.h"
#include "replayer/replayer.h"
#include "tests/common/song_builder.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QT_LONGRUN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QT_LONGRUN_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QT_LONGRUN_THREAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QT_LONGRUN_THREAD_SANITIZED 1
#endif
#endif
#ifdef QT_LONGRUN_SANITIZED
#include <sanitizer/allocator_interface.h>
#endif

namespace {

constexpr uint64_t kFramesPerHour = uint64_t{pc::kFramesPerSecond} * 3600;
#ifdef QT_LONGRUN_THREAD_SANITIZED
// The thread checker slows every access many times over; six hours still cover thousands of
// song loops.
constexpr uint64_t kHours = 6;
#else
constexpr uint64_t kHours = 24;
#endif
// Memory the process may gain after the warm-up hour: allocator noise, nothing that grows
// with the frames played.
constexpr size_t kSlackBytes = 256 * 1024;

// Three patterns on the order list 0 1 (jump to 3) 2 1 (end): speed changes from 1 to 16, two
// pattern breaks, a jump and the song's end, with notes, key-offs, instrument changes, slides
// and volume effects on the way.
std::vector<uint8_t> DayLongSong() {
  qt_test::SongBuilder song(3);
  song.Instrument(0, {0x01, 0x01, 0x10, 0x00, 0xF0, 0xF0, 0x77, 0x77, 0x00, 0x00, 0x00, 0x00})
      .Instrument(1, {0x21, 0x21, 0x08, 0x08, 0xA5, 0xA5, 0x33, 0x33, 0x01, 0x01, 0x02, 0x50})
      .Instrument(5, {0x02, 0x03, 0x3F, 0x3F, 0x11, 0x22, 0xFF, 0xFF, 0x0E, 0x03, 0x03, 0xF0})
      .Orders({0, 1, 0x83, 2, 1, 0xFF});
  // Pattern 0: speed 3, a note on every channel, a break at row 20.
  song.Cell(0, 0, 0, 0, 0xF2);
  for (int c = 0; c < 9; ++c) song.Cell(0, 1, c, static_cast<uint8_t>(13 + 7 * c));
  song.Cell(0, 8, 2, 0x7F).Cell(0, 12, 4, 0x80, 0x05).Cell(0, 13, 4, 50, 0x13);
  song.Cell(0, 20, 8, 0, 0x01);
  // Pattern 1: speed 1, then 16 from row 40, a break at row 48.
  song.Cell(1, 0, 0, 1, 0xF0).Cell(1, 4, 1, 108, 0xA3).Cell(1, 9, 3, 60, 0xB7);
  song.Cell(1, 16, 5, 0x90, 0xC2).Cell(1, 30, 6, 37, 0x2F).Cell(1, 40, 7, 25, 0xFF);
  song.Cell(1, 48, 0, 0, 0x01);
  // Pattern 2: speed 6, all 64 rows, instrument changes and notes beyond the note table.
  song.Cell(2, 0, 1, 0x80, 0x01).Cell(2, 0, 2, 0, 0xF5);
  for (int row = 2; row < 64; row += 5) {
    song.Cell(2, row, row % 9, static_cast<uint8_t>(row * 3 + 1),
              static_cast<uint8_t>(row % 3 ? 0x10 : 0xC5));
  }
  song.Cell(2, 63, 3, 0x7F);
  return song.Bytes();
}

#ifdef QT_LONGRUN_SANITIZED
// The heap in use. A sanitizer keeps freed blocks in quarantine, so the resident size grows
// there by design; its allocator counts what is really held.
size_t MemoryInUse() {
  return __sanitizer_get_current_allocated_bytes();
}
constexpr const char* kMemoryKind = "heap bytes in use";
#else
// The resident size of the process.
size_t MemoryInUse() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}
constexpr const char* kMemoryKind = "resident bytes";
#endif

// The first status copy that broke a range, with the frame it was taken in.
struct Breach {
  uint64_t frame = 0;
  std::string what;
};

std::string RangeBreach(const replayer::ReplayStatus& status, const replayer::ReplayState& state) {
  std::ostringstream out;
  if (status.Row > 63) out << "row " << int{status.Row} << " ";
  if (status.OrderPos > 50) out << "order position " << int{status.OrderPos} << " ";
  if (status.Playing != 0xFF) out << "not playing ";
  if (state.Speed < 1 || state.Speed > 16) out << "speed " << int{state.Speed} << " ";
  if (state.TickCount < 1 || state.TickCount > state.Speed)
    out << "tick count " << int{state.TickCount} << " ";
  for (size_t c = 0; c < 9; ++c) {
    if (status.Level[c] > 15 && status.Level[c] != 0xFF)
      out << "level " << int{status.Level[c]} << " ";
    if (status.Instrument[c] > 127) out << "instrument " << int{status.Instrument[c]} << " ";
    if (status.NoteStruck[c] != 0 && status.NoteStruck[c] != 0xFF)
      out << "note struck " << int{status.NoteStruck[c]} << " ";
  }
  return out.str();
}

TEST(DayOfPlay, KeepsTheScheduleTheRangesAndItsMemory) {
  const auto started = std::chrono::steady_clock::now();
  // No card: rendering a day of chip output would take hours; the replay is what is tested.
  pc::Machine machine(pc::MachineConfig{.oplPort = std::nullopt});
  host::HeadlessHost host(machine);
  host.SetIdleLimit(kFramesPerHour * 48);
  display::TextScreen screen(machine);
  display::DisplayTables tables;
  tables.Fill();
  display::PlayerOptions options;
  replayer::Replayer replayer(machine);
  const replayer::SongImage image(DayLongSong());

  uint64_t frame = 0, expectedTicks = 0, copies = 0, scheduleSlips = 0;
  Breach breach;
  std::set<std::pair<uint8_t, uint8_t>> positions;  // (order position, pattern) seen
  replayer::ReplayStatus status;
  display::Monitor monitor(
      screen,
      [&]() -> const replayer::ReplayStatus& {
        replayer.CopyStatus(status);
        ++copies;
        while (pc::TimerTickSample(expectedTicks + 1) < machine.Now()) ++expectedTicks;
        if (machine.TimerTicks() != expectedTicks) ++scheduleSlips;
        if (breach.what.empty()) {
          breach.what = RangeBreach(status, replayer.State());
          breach.frame = frame;
        }
        positions.insert({status.OrderPos, status.Pattern});
        return status;
      },
      options, tables);
  monitor.SetSongLength(5);

  replayer.Start(&image, 0, 0);
  size_t warmBytes = 0;
  for (frame = 0; frame < kFramesPerHour * kHours; ++frame) {
    if (frame == kFramesPerHour) warmBytes = MemoryInUse();
    monitor.UpdateMonitor();
  }
  const size_t endBytes = MemoryInUse();
  replayer.Stop();

  EXPECT_EQ(machine.FrameCount(), kFramesPerHour * kHours);
  EXPECT_EQ(copies, kFramesPerHour * kHours);
  EXPECT_EQ(scheduleSlips, 0u);
  EXPECT_EQ(machine.TimerTicks(), expectedTicks);
  // A whole number of seconds of frames: the day's ticks, counted from the schedule.
  EXPECT_GT(machine.TimerTicks(), kHours * 3600 * 18);
  EXPECT_TRUE(breach.what.empty()) << "frame " << breach.frame << ": " << breach.what;
  // Every position of the order list was played, and the jump skipped none of them.
  const std::set<std::pair<uint8_t, uint8_t>> expected{{0, 0}, {1, 1}, {3, 2}, {4, 1}};
  for (const auto& p : expected) EXPECT_TRUE(positions.count(p)) << int{p.first};
  EXPECT_LE(endBytes, warmBytes + kSlackBytes) << kMemoryKind << " grew from " << warmBytes;

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf(
      "%llu hours of song time (%llu frames, %llu ticks) in %.1f s of wall time; "
      "%s %zu after the first hour, %zu at the end\n",
      static_cast<unsigned long long>(kHours),
      static_cast<unsigned long long>(kFramesPerHour * kHours),
      static_cast<unsigned long long>(machine.TimerTicks()), seconds, kMemoryKind, warmBytes,
      endBytes);
}

}  // namespace
