/*
 * Checks the emulated PC, whose timer interrupts, display frames and scripted keys share one clock
 * that counts samples. Running samples moves that clock, and so does waiting for a retrace or a
 * key once a HeadlessHost is attached to the machine. Video tests set a mode or write VGA ports
 * and read back the memory or colour that results. The last test needs no machine: it overfills
 * the write queue of a chip directly.
 */
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/headless/headless_host.h"
#include "pc/opl_bus.h"

namespace {

TEST(MachineClock, TimerInterruptsRunAtTheirSamplePositions) {
  pc::Machine machine;
  std::vector<uint64_t> tickSamples;
  machine.SetTimerVector([&] { tickSamples.push_back(machine.Now()); });
  std::vector<int16_t> out(20000);
  machine.RunSamples(out.data(), out.size());
  // A tick lasts 65536/1193182 s, about 2730.7 samples at 49716 a second, so 20000 samples hold
  // seven: the seventh falls near 19115 and the eighth past the end.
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

namespace {

TEST(MachineVideo, TextColoursAndBorderAreTheVgaOnes) {
  pc::Machine machine;
  struct Case {
    uint8_t colour;
    pc::Rgb rgb;
  } cases[] = {{0, {0, 0, 0}},    {1, {0, 0, 42}},    {6, {42, 21, 0}},  {7, {42, 42, 42}},
               {8, {21, 21, 21}}, {14, {63, 63, 21}}, {15, {63, 63, 63}}};
  for (const Case& c : cases) {
    pc::Rgb rgb = machine.TextColourRgb(c.colour);
    EXPECT_EQ(rgb.r, c.rgb.r) << int(c.colour);
    EXPECT_EQ(rgb.g, c.rgb.g) << int(c.colour);
    EXPECT_EQ(rgb.b, c.rgb.b) << int(c.colour);
  }
  // Port 3C0h takes an index and then its data. 31h is register 11h, the border colour, with bit 5
  // kept on so that the picture stays displayed.
  machine.Out(0x3C0, 0x31);
  machine.Out(0x3C0, 15);
  EXPECT_EQ(machine.BorderRgb().r, 63);
  EXPECT_EQ(machine.BorderChanges().size(), 1u);
  // In mode 13h the border is a palette entry, which the program may set.
  machine.SetVideoMode(0x13);
  // Port 3C8h picks palette entry 15, then 3C9h takes its red, green and blue in turn: 0, 28, 28.
  machine.Out(0x3C8, 15);
  for (int v : {0, 28, 28}) machine.Out(0x3C9, static_cast<uint8_t>(v));
  machine.Out(0x3C0, 0x31);
  machine.Out(0x3C0, 15);
  EXPECT_EQ(machine.BorderRgb().g, 28);
  EXPECT_EQ(machine.BorderRgb().r, 0);
}

// The card's queue of pending writes is fixed: a writer far ahead of the chip loses its newest
// writes (counted) instead of growing the queue, and the queue takes writes again once the
// chip has caught up.
TEST(OplCard, WriteQueueIsFixedAndDropsTheNewestWhenFull) {
  std::unique_ptr<pc::OplChip> chip = pc::MakeYm3812(2);
  chip->Render(nullptr, 0);  // past the start-up preamble
  constexpr size_t kIssued = pc::kOplWriteQueueCapacity + 1000;
  // Nothing is rendered between these writes, so none leaves the queue and the last 1000 find it
  // full.
  for (size_t i = 0; i < kIssued; ++i) chip->Write(0xA0, static_cast<uint8_t>(i));
  EXPECT_EQ(chip->PendingWrites(), pc::kOplWriteQueueCapacity);
  EXPECT_EQ(chip->DroppedWrites(), 1000u);
  std::vector<int16_t> out(2 * pc::kOplWriteQueueCapacity + 8);
  chip->Render(out.data(), out.size());
  EXPECT_EQ(chip->PendingWrites(), 0u);
  chip->Write(0xA0, 0x01);
  EXPECT_EQ(chip->PendingWrites(), 1u);
  // Draining the queue does not reset the count of dropped writes.
  EXPECT_EQ(chip->DroppedWrites(), 1000u);
}

}  // namespace
