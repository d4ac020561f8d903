// Finding the OPL2 by its timer: candidate ports, a port given, and where writes go.
#include <gtest/gtest.h>

#include <optional>

#include "host/headless/headless_host.h"
#include "tests/replayer/replay_rig.h"

namespace replayer::test {
namespace {

pc::MachineConfig CardAt(std::optional<uint16_t> port) {
  pc::MachineConfig config;
  // An empty optional stands for a machine with no card on any port, as the NoCard case uses it.
  config.oplPort = port;
  return config;
}

// The probe waits for display frames, so these machines have a host that advances time.
struct ProbeRig : ReplayRig {
  // The ReplayRig base is built before the host member, so the machine already exists when the
  // host is attached to it.
  explicit ProbeRig(std::optional<uint16_t> cardPort)
      : ReplayRig(CardAt(cardPort)), host(machine) {}
  host::HeadlessHost host;
};

struct DetectCase {
  const char* name;
  std::optional<uint16_t> cardPort;
  // 0 walks the candidate list; any other value is the one port probed.
  uint16_t asked;
  // 0x00FF when no timer ran out.
  uint16_t result;
  // The port selected stays behind even after a failure: the last candidate, 0x338, or the port
  // asked for.
  uint16_t oplPortAfter;
  uint64_t frames;  // two retrace waits twice for every candidate tried
};

void PrintTo(const DetectCase& c, std::ostream* os) {
  *os << c.name;
}

// Frame counts show how far the walk went, at four per candidate: 0x218 costs 8 as the second, and
// a full walk costs 36, so the list holds nine.
const DetectCase kDetectCases[] = {
    {"FirstCandidate", 0x388, 0, 0x388, 0x388, 4},
    {"SecondCandidate", 0x218, 0, 0x218, 0x218, 8},
    {"LastCandidate", 0x338, 0, 0x338, 0x338, 36},
    {"PortOutsideTheList", 0x220, 0, 0x00FF, 0x338, 36},
    {"PortGiven", 0x220, 0x220, 0x220, 0x220, 4},
    {"PortGivenButCardElsewhere", 0x388, 0x220, 0x00FF, 0x220, 4},
    {"NoCard", std::nullopt, 0, 0x00FF, 0x338, 36},
};

class DetectOpl : public testing::TestWithParam<DetectCase> {};

TEST_P(DetectOpl, AnswersWhereTheTimerRunsOut) {
  const DetectCase& c = GetParam();
  ProbeRig rig(c.cardPort);
  EXPECT_EQ(rig.unit.DetectOpl(c.asked), c.result);
  EXPECT_EQ(rig.services().OplPort(), c.oplPortAfter);
  EXPECT_EQ(rig.machine.FrameCount(), c.frames);
}

INSTANTIATE_TEST_SUITE_P(Cases, DetectOpl, testing::ValuesIn(kDetectCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(DetectOplAgain, AfterAFailureStartsFromTheFirstCandidate) {
  ProbeRig rig(0x388);
  EXPECT_EQ(rig.unit.DetectOpl(0x220), 0x00FF);
  // Taking the count after the failed probe leaves just the second call's frames; 4 means that
  // 0x388 was tried first, not a continuation from 0x220.
  const uint64_t frames = rig.machine.FrameCount();
  EXPECT_EQ(rig.unit.DetectOpl(0), 0x388);
  EXPECT_EQ(rig.machine.FrameCount() - frames, 4u);
}

TEST(DetectOplAgain, ProbesTheWholeListEachTime) {
  ProbeRig rig(0x220);
  EXPECT_EQ(rig.unit.DetectOpl(0), 0x00FF);
  EXPECT_EQ(rig.unit.DetectOpl(0), 0x00FF);
  // Two full walks of 36 frames; a remembered failure would give fewer.
  EXPECT_EQ(rig.machine.FrameCount(), 72u);
}

TEST(DetectOplWrites, OnlyTheTimerRegisters) {
  ProbeRig rig(0x388);
  std::vector<std::pair<uint8_t, uint8_t>> writes;
  rig.machine.Opl().SetWriteObserver([&](uint8_t r, uint8_t v) { writes.emplace_back(r, v); });
  rig.unit.DetectOpl(0);
  // Register 4 masks both timers (60h) and clears their flags (80h), register 2 loads timer 1 with
  // FFh, and 21h starts it with timer 2 masked. The last pair leaves the timers quiet again.
  EXPECT_EQ(
      writes,
      (std::vector<std::pair<uint8_t, uint8_t>>{
          {0x04, 0x60}, {0x04, 0x80}, {0x02, 0xFF}, {0x04, 0x21}, {0x04, 0x60}, {0x04, 0x80}}));
}

TEST(OplWrites, GoTo388hWithoutAProbe) {
  ReplayRig at388(CardAt(0x388));
  at388.unit.StartSong();
  EXPECT_GT(at388.writes, 0);
  ReplayRig at220(CardAt(0x220));
  at220.unit.StartSong();
  // The unit writes to its default port, so a card at 0x220 sees nothing until a probe selects
  // that port.
  EXPECT_EQ(at220.writes, 0);
  EXPECT_EQ(at220.services().OplPort(), 0x388);
}

TEST(OplWrites, GoToThePortFound) {
  ProbeRig rig(0x220);
  ASSERT_EQ(rig.unit.DetectOpl(0x220), 0x220);
  // Drops the probe's own timer writes, so that the total of 306 below covers StartSong alone.
  rig.writes = 0;
  rig.unit.StartSong();
  EXPECT_EQ(rig.writes, 195 + 3 + 9 * 12);  // reset, set-up, nine instruments
}

}  // namespace
}  // namespace replayer::test
