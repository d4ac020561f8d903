#include "host/audio/machine_clock.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/audio/audio_out.h"
#include "host/audio/sample_ring.h"
#include "pc/machine.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t kCard = 0x388;

void CardWrite(pc::Machine& machine, uint8_t reg, uint8_t value) {
  std::lock_guard guard(machine.Lock());
  machine.Out(kCard, reg);
  machine.Out(kCard + 1, value);
}

// Timer 1 started with one step to go (80 microseconds); the status after a wait of the given
// length on the wall clock.
uint8_t StatusAfter(pc::Machine& machine, std::chrono::microseconds wait) {
  CardWrite(machine, 0x04, 0x60);  // mask and stop both timers
  CardWrite(machine, 0x04, 0x80);  // clear the flags
  CardWrite(machine, 0x02, 0xFF);
  CardWrite(machine, 0x04, 0x21);  // start timer 1
  std::this_thread::sleep_for(wait);
  return machine.In(kCard) & 0xE0;
}

// Whether the machine stands at the sample of a tick that has not run yet.
bool AtAnUnrunTick(pc::Machine& machine) {
  std::lock_guard guard(machine.Lock());
  return machine.Now() == pc::TimerTickSample(machine.TimerTicks() + 1);
}

// The card's detection waits two display frames and reads the status: however the clock's
// thread and the wait fall, the chip has seen the time pass. Also with a device that takes
// nothing yet (the ring fills and the clock holds back): the machine's time never stops.
TEST(MachineClock, AStatusReadSeesTheWallClockPassBetweenTheClocksWakes) {
  for (bool stalledDevice : {false, true}) {
    pc::Machine machine;
    host::MachineClock clock(machine);
    host::SampleRing ring(1 << 16);
    if (stalledDevice) clock.Attach(&ring, pc::kSampleRateHz / 3);
    const uint64_t start = machine.Now();
    const auto startTime = std::chrono::steady_clock::now();
    for (auto wait : {2000us, 5000us, 28600us}) {
      // Five reads that fell between two wakes. A read after a tick came due but before the
      // clock's thread (late on a busy machine) ran it stops at the tick, as ticks run only
      // there: such a read is tried again, up to a generous limit.
      int counted = 0;
      for (int attempt = 0; counted < 5 && attempt < 200; ++attempt) {
        const uint8_t status = StatusAfter(machine, wait);
        if (AtAnUnrunTick(machine)) continue;
        ++counted;
        EXPECT_EQ(status, 0xC0) << wait.count() << " us, attempt " << attempt
                                << (stalledDevice ? ", stalled" : "");
      }
      EXPECT_EQ(counted, 5) << wait.count() << " us: the clock's thread was always late";
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    EXPECT_GT(static_cast<double>(machine.Now() - start), 0.9 * wall * pc::kSampleRateHz)
        << (stalledDevice ? "stalled" : "");
    clock.Attach(nullptr, 0);
  }
}

TEST(MachineClock, TicksRunOnTheClocksThreadOnly) {
  pc::Machine machine;
  std::vector<std::thread::id> tickThreads;
  machine.SetTimerVector([&] { tickThreads.push_back(std::this_thread::get_id()); });
  uint64_t heldAt = 0, ticksHeld = 0;
  {
    host::MachineClock clock(machine);
    for (int i = 0; i < 20; ++i) StatusAfter(machine, 20ms);  // 400 ms: about seven ticks
    // This thread holds the clock's thread off until the next tick is well overdue: its reads
    // bring the chip up to that tick and no further.
    std::lock_guard guard(machine.Lock());
    ticksHeld = machine.TimerTicks();
    const uint64_t next = pc::TimerTickSample(ticksHeld + 1);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (machine.Now() < next && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
      machine.In(kCard);
    }
    std::this_thread::sleep_for(10ms);
    machine.In(kCard);
    heldAt = machine.Now() - next;
    EXPECT_EQ(machine.TimerTicks(), ticksHeld) << "a tick ran on the reading thread";
  }
  EXPECT_EQ(heldAt, 0u) << "samples the reading thread ran past the tick";
  ASSERT_GT(tickThreads.size(), 3u);
  for (std::thread::id id : tickThreads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(MachineClock, AttachedRingGetsTheFirstBufferAtOnceAndIsKeptFed) {
  pc::Machine machine;
  host::MachineClock clock(machine);
  constexpr uint64_t kBuffer = pc::kSampleRateHz / 20;  // 50 ms
  host::SampleRing ring(4 * (kBuffer + host::MachineClock::kTickSamples));
  clock.Attach(&ring, kBuffer);
  EXPECT_GE(ring.Available(), kBuffer + host::MachineClock::kTickSamples)
      << "rendered before a device starts";
  // A device that takes a whole buffer every buffer's length, for a second.
  std::vector<int16_t> block(kBuffer);
  uint64_t dry = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= 20; ++i) {
    if (ring.Read(block.data(), block.size()) < block.size()) ++dry;
    std::this_thread::sleep_until(start + i * 50ms);
  }
  EXPECT_EQ(dry, 0u);
  EXPECT_EQ(clock.DroppedSamples(), 0u);
  clock.Attach(nullptr, 0);
  const uint64_t written = ring.Written();
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(ring.Written(), written) << "a detached ring is left alone";
}

// SDL picks its audio driver from the environment when its audio is started.
class AudioDriver {
 public:
  explicit AudioDriver(const char* name) { setenv("SDL_AUDIODRIVER", name, 1); }
  ~AudioDriver() { unsetenv("SDL_AUDIODRIVER"); }
};

TEST(AudioOut, SdlAudioIsUpOnlyWhileADeviceIsOpen) {
  struct Case {
    const char* driver;
    bool disabled;
  } cases[] = {{"no-such-driver", false}, {"dummy", true}, {"dummy", false}};
  for (const Case& c : cases) {
    AudioDriver driver(c.driver);
    pc::Machine machine;
    std::string note;
    auto audio = host::AudioOut::Open(machine, {.disabled = c.disabled}, note);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO) != 0, !audio->Silent()) << c.driver;
    audio.reset();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << c.driver;
  }
}

TEST(AudioOut, VerboseSummaryNamesTheDeviceAndTheUnderruns) {
  pc::Machine machine;
  std::string note;
  auto audio = host::AudioOut::Open(machine, {.disabled = true}, note);
  EXPECT_EQ(audio->Summary(), "audio: no device; 0 underruns (0 ms of silence)");
  AudioDriver driver("dummy");
  auto device = host::AudioOut::Open(machine, {}, note);
  if (device->Silent()) GTEST_SKIP() << "SDL's dummy audio driver is not available";
  EXPECT_EQ(device->Summary().rfind("audio: " + std::to_string(device->DeviceRate()) + " Hz, ", 0),
            0u)
      << device->Summary();
}

// Held off from the ring (this thread holds the machine's lock), the clock leaves the device to
// play silence: each dry callback counts once, and the silence never adds up to more than the
// time the device has played.
TEST(AudioOut, UnderrunsCountTheSilenceTheyPlayed) {
  AudioDriver driver("dummy");
  pc::Machine machine;
  std::string note;
  const auto opened = std::chrono::steady_clock::now();
  auto device = host::AudioOut::Open(machine, {}, note);
  if (device->Silent()) GTEST_SKIP() << "SDL's dummy audio driver is not available";
  {
    std::lock_guard guard(machine.Lock());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (device->Stats().underruns < 10 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
  }
  const host::AudioStats stats = device->Stats();
  const double played =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
  ASSERT_GE(stats.underruns, 10u) << "the ring never ran dry";
  EXPECT_LE(static_cast<double>(stats.silentSamples) / pc::kSampleRateHz, played);
}

}  // namespace
