// Every reference rendering, replayed through the emulator on both of its paths, must match
// sample for sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "opl/register_log.h"

namespace {

// Fixed at compile time: the build must define OPL_REFERENCE_DIR as a macro that a path can be
// made from.
const std::filesystem::path kReferenceDir = OPL_REFERENCE_DIR;

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps PCM bytes from being translated as line ends. A file that cannot be opened
  // gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<int16_t> ReadPcm(const std::filesystem::path& path) {
  const std::string bytes = ReadFile(path);
  // Two bytes make a sample, low byte first; an odd byte at the end is dropped.
  std::vector<int16_t> pcm(bytes.size() / 2);
  for (size_t i = 0; i < pcm.size(); ++i) {
    // Going through uint8_t stops a negative char from spreading its sign into the other byte: FE
    // FF gives 0xFFFE, which is -2.
    const auto lo = static_cast<uint8_t>(bytes[2 * i]);
    const auto hi = static_cast<uint8_t>(bytes[2 * i + 1]);
    pcm[i] = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
  }
  return pcm;
}

struct Match {
  double identical_percent;
  double snr_db;  // infinite when identical
};

Match Compare(const std::vector<int16_t>& reference, const std::vector<int16_t>& ours) {
  // Only the common length is compared, so the caller has to check the sizes separately. Two empty
  // inputs count as 100 % identical.
  const size_t n = std::min(reference.size(), ours.size());
  size_t same = 0;
  double signal = 0;
  double noise = 0;
  for (size_t i = 0; i < n; ++i) {
    const double r = reference[i];
    const double d = static_cast<double>(ours[i]) - r;
    same += d == 0 ? 1 : 0;
    signal += r * r;
    noise += d * d;
  }
  // Identical samples leave noise at 0, which must not become a divisor.
  const double snr = noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
  return {n == 0 ? 100.0 : 100.0 * static_cast<double>(same) / static_cast<double>(n), snr};
}

TEST(ReferenceRenderings, EveryLogIsBitIdenticalOnBothPaths) {
  // Missing reference data skips the test instead of failing it.
  if (!std::filesystem::exists(kReferenceDir / "TICKS")) {
    GTEST_SKIP() << "reference renderings not found in " << kReferenceDir
                 << " (set OPL_REFERENCE_DIR)";
  }
  std::istringstream ticks_table(ReadFile(kReferenceDir / "TICKS"));
  std::string name;
  uint32_t ticks = 0;
  int logs = 0;
  // Each entry is a log's name and its length in ticks. Reading ends at the end of the table or at
  // the first entry that does not fit this form.
  while (ticks_table >> name >> ticks) {
    ++logs;
    SCOPED_TRACE(name);
    const opl::RegisterLog log = opl::ParseRegisterLog(ReadFile(kReferenceDir / (name + ".log")));
    ASSERT_TRUE(log.ok) << "line " << log.error_line << ": " << log.error;
    const std::vector<int16_t> reference = ReadPcm(kReferenceDir / (name + ".pcm"));
    // Uses the default write spacing of 2. The call below has to spell out the same 2 to reach the
    // path parameter, and both must agree for the final comparison to be fair.
    const std::vector<int16_t> fast = opl::RenderRegisterLog(log.writes, ticks);
    const std::vector<int16_t> plain =
        opl::RenderRegisterLog(log.writes, ticks, 2, opl::RunPath::kReference);
    for (const auto& [path, ours] : {std::pair{"fast", &fast}, std::pair{"reference", &plain}}) {
      SCOPED_TRACE(path);
      const Match m = Compare(reference, *ours);
      std::printf("%-12s %-9s %8zu samples  %8.3f %% identical  SNR %s dB\n", name.c_str(), path,
                  ours->size(), m.identical_percent,
                  std::isinf(m.snr_db) ? "inf" : std::to_string(m.snr_db).c_str());
      EXPECT_EQ(ours->size(), reference.size());
      // Exact comparison works here: with every sample equal the value is 100.0 * n / n, which has
      // no rounding error.
      EXPECT_EQ(m.identical_percent, 100.0);
    }
    // Even where a rendering were to differ from the die, the fast path must not drift from the
    // plain one.
    EXPECT_TRUE(fast == plain) << "the fast path differs from the reference path";
  }
  // Without this, an empty table would pass with nothing compared.
  EXPECT_GT(logs, 0) << "TICKS lists no logs";
}

}  // namespace
