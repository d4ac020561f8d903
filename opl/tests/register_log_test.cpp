/*
 * Checks the log parser, the tick-to-sample schedule and the length of a rendering. The parser
 * tests run tables of short texts, paired with either the expected writes or the line number of
 * the first error. The schedule test pins sample counts, and the rendering test then meets the
 * 60-tick count again through RenderRegisterLog.
 */
#include "opl/register_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using opl::LogWrite;

struct GoodLog {
  const char* text;
  std::vector<LogWrite> writes;
};

TEST(RegisterLog, ParsesWritesAndSkipsNonWriteLines) {
  const GoodLog cases[] = {
      {"0 01 20\n", {{0, 0x01, 0x20}}},
      {"12 A0 fE", {{12, 0xA0, 0xFE}}},
      {"  3\tb0   31  \r\n", {{3, 0xB0, 0x31}}},
      {"\n# a comment\nstop here\nstatus 00\n5 bd 20\n", {{5, 0xBD, 0x20}}},
      {"1 a0 6b\n0 b6 00\n", {{1, 0xA0, 0x6B}, {0, 0xB6, 0x00}}},  // file order is kept
      {"", {}},
  };
  for (const GoodLog& c : cases) {
    SCOPED_TRACE(c.text);
    const opl::RegisterLog log = opl::ParseRegisterLog(c.text);
    ASSERT_TRUE(log.ok) << log.error;
    EXPECT_EQ(log.writes, c.writes);
  }
}

struct BadLog {
  const char* text;
  size_t line;
};

TEST(RegisterLog, ReportsTheFirstMalformedLine) {
  // Comment and blank lines count towards the line number, hence 4 in the last case. The sign in
  // "-1" fails as a non-digit, and the 11-digit tick fails on its length.
  const BadLog cases[] = {
      {"x 01 02", 1},
      {"1 1 02", 1},
      {"1 01 2G", 1},
      {"1 01 02 03", 1},
      {"1 01", 1},
      {"1 001 02", 1},
      {"-1 01 02", 1},
      {"99999999999 01 02", 1},
      {"0 01 20\nbad line\n1 02 03\n", 2},
      {"# ok\n\n0 01 20\n0 01\n", 4},
  };
  for (const BadLog& c : cases) {
    SCOPED_TRACE(c.text);
    const opl::RegisterLog log = opl::ParseRegisterLog(c.text);
    EXPECT_FALSE(log.ok);
    EXPECT_EQ(log.error_line, c.line);
    EXPECT_FALSE(log.error.empty());
  }
}

TEST(RegisterLog, LastTickIsTheLargest) {
  // The largest tick is not in the last line, so returning the final write's tick would give 4.
  EXPECT_EQ(opl::ParseRegisterLog("0 01 20\n9 b0 00\n4 b0 20\n").LastTick(), 9u);
  EXPECT_EQ(opl::ParseRegisterLog("").LastTick(), 0u);
}

struct TickLength {
  uint32_t ticks;
  uint64_t samples;  // length of a reference rendering of that many ticks
};

TEST(RegisterLog, TickScheduleMatchesTheReferenceLengths) {
  // For 60 ticks, 60 * 65536 * 49716 / 1193182 is about 163840.27, which rounds down to 163840.
  const TickLength cases[] = {
      {0, 0}, {40, 109226}, {60, 163840}, {183, 499712}, {300, 819201}, {547, 1493677},
  };
  for (const TickLength& c : cases) {
    EXPECT_EQ(opl::SamplesForTicks(c.ticks), c.samples) << c.ticks << " ticks";
    // Tick k's writes are issued where k - 1 ticks end.
    EXPECT_EQ(opl::TickStartSample(c.ticks + 1), c.samples);
  }
  EXPECT_EQ(opl::TickStartSample(0), 0u);  // the preamble
}

TEST(RegisterLog, RenderingHasTheScheduledLength) {
  const opl::RegisterLog log = opl::ParseRegisterLog("0 01 20\n1 b0 31\n");
  EXPECT_EQ(opl::RenderRegisterLog(log.writes, 60).size(), 163840u);
  // With zero ticks, tick 1 already starts at the end, so its write is not issued.
  EXPECT_EQ(opl::RenderRegisterLog(log.writes, 0).size(), 0u);
}

}  // namespace
