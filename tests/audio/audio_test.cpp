#include "host/audio/audio_out.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "pc/machine.h"

namespace {

using Clock = std::chrono::steady_clock;

// SDL picks its audio driver from the environment when its audio is started.
class AudioDriver {
 public:
  // Has to be constructed before AudioOut::Open for the name to take effect. The destructor
  // removes the variable rather than restoring an earlier value.
  explicit AudioDriver(const char* name) { setenv("SDL_AUDIODRIVER", name, 1); }
  ~AudioDriver() { unsetenv("SDL_AUDIODRIVER"); }
};

// Waits until the condition holds, for half a minute at the most; whether it came to hold.
bool WaitFor(const std::function<bool()>& condition) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

uint64_t MachineNow(pc::Machine& machine) {
  std::lock_guard guard(machine.Lock());  // not in the middle of a wake's run
  return machine.Now();
}

// The machine's time and the wall clock's just after a wake of the clock's thread: the machine
// moves only at its wakes, and stands at the wall clock then.
struct Moment {
  uint64_t sample = 0;
  Clock::time_point time;
};
Moment AtAWake(pc::Machine& machine) {
  const uint64_t before = MachineNow(machine);
  Moment moment;
  WaitFor([&] { return (moment.sample = MachineNow(machine)) != before; });
  moment.time = Clock::now();
  return moment;
}

// Machine seconds run against wall-clock seconds over (at least) the given time, from one wake
// to another, so that where the ticks fall does not count.
double ClockRatio(pc::Machine& machine, std::chrono::milliseconds span) {
  const Moment start = AtAWake(machine);
  std::this_thread::sleep_for(span);
  const Moment end = AtAWake(machine);
  const double wall = std::chrono::duration<double>(end.time - start.time).count();
  const double played = static_cast<double>(end.sample - start.sample) / pc::kSampleRateHz;
  return played / wall;
}

void ExpectRealTime(std::chrono::milliseconds span, double tolerance) {
  pc::Machine machine;
  uint64_t ticks = 0;
  machine.SetTimerVector([&] { ++ticks; });
  std::string note;
  auto audio = host::AudioOut::Open(machine, host::AudioOptions{true, 20}, note);
  EXPECT_TRUE(audio->Silent());
  EXPECT_TRUE(note.empty()) << "no note when the sound is off on purpose";
  const double ratio = ClockRatio(machine, span);
  ::testing::Test::RecordProperty("clock_ratio", std::to_string(ratio));
  std::printf("machine clock / wall clock over %lld ms: %.5f\n",
              static_cast<long long>(span.count()), ratio);
  EXPECT_NEAR(ratio, 1.0, tolerance);
  EXPECT_GT(ticks, 0u);
}

TEST(SilentSink, KeepsRealTime) {
  ExpectRealTime(std::chrono::seconds(2), 0.02);
}

// Ten seconds: run with the "slow" label (ctest -L slow).
TEST(SilentSink, DISABLED_KeepsRealTimeWithinOnePercentOverTenSeconds) {
  ExpectRealTime(std::chrono::seconds(10), 0.01);
}

TEST(SilentSink, StopsWithTheAudioOut) {
  pc::Machine machine;
  std::string note;
  auto audio = host::AudioOut::Open(machine, host::AudioOptions{true, 20}, note);
  EXPECT_TRUE(WaitFor([&] { return machine.Now() > 0; })) << "the clock never ran";
  audio.reset();
  const uint64_t stopped = machine.Now();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a tick's wake would move it
  EXPECT_EQ(machine.Now(), stopped);
}

TEST(AudioOut, WithoutADeviceItPlaysSilentlyAndSaysSo) {
  AudioDriver driver("no-such-driver");
  pc::Machine machine;
  std::string note;
  auto audio = host::AudioOut::Open(machine, host::AudioOptions{}, note);
  EXPECT_TRUE(audio->Silent());
  EXPECT_EQ(note, "no audio device: playing silently; use --render to write audio files");
  EXPECT_TRUE(WaitFor([&] { return machine.Now() > 0; })) << "the silent sink drives the clock";
  audio->CheckDevice();
  EXPECT_TRUE(audio->Silent());
}

TEST(AudioOut, ADeviceWithTheDefaultBufferPlaysWhileTheClockRuns) {
  AudioDriver driver("dummy");
  pc::Machine machine;
  std::string note;
  auto audio = host::AudioOut::Open(machine, host::AudioOptions{}, note);
  if (audio->Silent()) GTEST_SKIP() << "SDL's dummy audio driver is not available: " << note;
  EXPECT_TRUE(note.empty());
  ASSERT_GT(audio->DeviceRate(), 0u);
  EXPECT_LE(audio->DeviceBufferFrames() * 1000.0 / audio->DeviceRate(), host::kMaxDefaultBufferMs);
  EXPECT_TRUE(WaitFor([&] { return audio->Stats().deviceFrames > 0; }))
      << "the device takes its buffers";
  EXPECT_GT(machine.Now(), 0u) << "the clock's thread runs the machine";
  audio->CheckDevice();
  EXPECT_FALSE(audio->Silent()) << "the device is still there";
}

}  // namespace
