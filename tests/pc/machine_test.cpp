#include "pc/machine.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/headless/headless_host.h"

namespace {

TEST(MachineClock, TimerInterruptsRunAtTheirSamplePositions) {
  pc::Machine machine;
  std::vector<uint64_t> tickSamples;
  machine.SetTimerVector([&] { tickSamples.push_back(machine.Now()); });
  std::vector<int16_t> out(20000);
  machine.RunSamples(out.data(), out.size());
  ASSERT_GE(tickSamples.size(), 7u);
  for (size_t k = 1; k <= tickSamples.size(); ++k) {
    EXPECT_EQ(tickSamples[k - 1], pc::TimerTickSample(k)) << "tick " << k;
  }
}

TEST(MachineClock, HeadlessFramesAdvanceSeventyTimesASecond) {
  pc::Machine machine;
  host::HeadlessHost host(machine);
  for (int i = 0; i < 70; ++i) machine.WaitRetrace();
  EXPECT_EQ(machine.Now(), pc::kSampleRateHz);
  EXPECT_EQ(machine.FrameCount(), 70u);
}

TEST(MachineKeyboard, ScriptedKeysArriveAtTheirFrame) {
  pc::Machine machine;
  host::HeadlessHost host(machine);
  host.PressAt(3, pc::kKeyF1);
  EXPECT_FALSE(machine.KeyWaiting());
  EXPECT_EQ(machine.ReadKey(), pc::kKeyF1);
  EXPECT_EQ(machine.FrameCount(), 3u);
}

TEST(MachineVideo, ModeSetClearsTextAndRemembersTheStartMode) {
  pc::Machine machine(pc::MachineConfig{.startVideoMode = 7});
  EXPECT_EQ(machine.TextSegmentForMode(), pc::kMonoTextSegment);
  machine.SetVideoMode(3);
  EXPECT_EQ(machine.TextSegmentForMode(), pc::kColourTextSegment);
  EXPECT_EQ(machine.StartVideoMode(), 7);
  EXPECT_EQ(machine.TextMemory()[0], ' ');
  EXPECT_EQ(machine.TextMemory()[1], 0x07);
}

}  // namespace
