#include "host/audio/audio_out.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "pc/machine.h"

namespace {

using Clock = std::chrono::steady_clock;

// SDL picks its audio driver from the environment when its audio is started.
class AudioDriver {
 public:
  explicit AudioDriver(const char* name) { setenv("SDL_AUDIODRIVER", name, 1); }
  ~AudioDriver() { unsetenv("SDL_AUDIODRIVER"); }
};

// Machine seconds run against wall-clock seconds over the given time.
double ClockRatio(pc::Machine& machine, std::chrono::milliseconds span) {
  const uint64_t startSample = machine.Now();
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(span);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double played = static_cast<double>(machine.Now() - startSample) / pc::kSampleRateHz;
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
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the thread has started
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
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  audio.reset();
  const uint64_t stopped = machine.Now();
  EXPECT_GT(stopped, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(machine.Now(), stopped);
}

TEST(AudioOut, WithoutADeviceItPlaysSilentlyAndSaysSo) {
  AudioDriver driver("no-such-driver");
  pc::Machine machine;
  std::string note;
  auto audio = host::AudioOut::Open(machine, host::AudioOptions{}, note);
  EXPECT_TRUE(audio->Silent());
  EXPECT_EQ(note, "no audio device: playing silently; use --render to write audio files");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GT(machine.Now(), 0u) << "the silent sink drives the clock";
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
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (audio->Stats().deviceFrames == 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(audio->Stats().deviceFrames, 0u) << "the device takes its buffers";
  EXPECT_GT(machine.Now(), 0u) << "the clock's thread runs the machine";
  audio->CheckDevice();
  EXPECT_FALSE(audio->Silent()) << "the device is still there";
}

}  // namespace
