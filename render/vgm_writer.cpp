#include "render/vgm_writer.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "pc/machine.h"
#include "pc/output_file.h"
#include "pc/utf8.h"

namespace render {

namespace {

// Header layout (offsets of the fields in the 256-byte header; offsets stored in the file are
// relative to their own field).
constexpr size_t kHeaderBytes = 0x100;
constexpr size_t kEofOffsetField = 0x04;
constexpr size_t kVersionField = 0x08;
constexpr size_t kGd3OffsetField = 0x14;
constexpr size_t kTotalSamplesField = 0x18;
constexpr size_t kLoopOffsetField = 0x1C;
constexpr size_t kLoopSamplesField = 0x20;
constexpr size_t kDataOffsetField = 0x34;
constexpr size_t kYm3812ClockField = 0x50;
constexpr uint32_t kVersion = 0x151;  // BCD 1.51: the first with the YM3812 clock
constexpr uint32_t kYm3812ClockHz = pc::kChipClockHz;
constexpr uint32_t kGd3Version = 0x100;

constexpr uint8_t kCmdYm3812Write = 0x5A;
constexpr uint8_t kCmdWait = 0x61;       // 16-bit count
constexpr uint8_t kCmdWait60th = 0x62;   // 735 samples
constexpr uint8_t kCmdWait50th = 0x63;   // 882 samples
constexpr uint8_t kCmdWaitShort = 0x70;  // + n: n + 1 samples, n = 0..15
constexpr uint8_t kCmdEnd = 0x66;
constexpr uint32_t kWait60thSamples = 735;
constexpr uint32_t kWait50thSamples = 882;
constexpr uint32_t kWaitShortMax = 16;
constexpr uint32_t kWaitMax = 0xFFFF;

// The GD3 system name, in the form the archives use for a PC with an AdLib card.
constexpr const char* kSystemName = "IBM PC/AT";

// The header's 32-bit sample counts and offsets bound the length.
constexpr uint64_t kMaxVgmSamples = std::numeric_limits<uint32_t>::max();

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void Append32(std::vector<uint8_t>& bytes, uint32_t value) {
  bytes.resize(bytes.size() + 4);
  Put32(bytes, bytes.size() - 4, value);
}

void AppendWait(std::vector<uint8_t>& bytes, uint64_t samples) {
  while (samples > 0) {
    if (samples <= kWaitShortMax) {
      bytes.push_back(static_cast<uint8_t>(kCmdWaitShort + samples - 1));
      return;
    }
    if (samples == kWait60thSamples || samples == kWait50thSamples) {
      bytes.push_back(samples == kWait60thSamples ? kCmdWait60th : kCmdWait50th);
      return;
    }
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(samples, kWaitMax));
    bytes.push_back(kCmdWait);
    bytes.push_back(static_cast<uint8_t>(n));
    bytes.push_back(static_cast<uint8_t>(n >> 8));
    samples -= n;
  }
}

void AppendUtf16(std::vector<uint8_t>& bytes, std::string_view text) {
  auto unit = [&](char32_t u) {
    bytes.push_back(static_cast<uint8_t>(u));
    bytes.push_back(static_cast<uint8_t>(u >> 8));
  };
  while (!text.empty()) {
    const pc::Utf8Step step = pc::DecodeUtf8(text);
    char32_t c = step.kind == pc::Utf8Step::Kind::kComplete ? step.codePoint : U'\uFFFD';
    // Line breaks belong only in the notes field; a name gets none.
    if (c < 0x20 || c == 0x7F) c = U'\uFFFD';
    if (c >= 0x10000) {
      c -= 0x10000;
      unit(0xD800 + (c >> 10));
      unit(0xDC00 + (c & 0x3FF));
    } else {
      unit(c);
    }
    text.remove_prefix(std::max<size_t>(step.length, 1));
  }
  unit(0);
}

void AppendGd3(std::vector<uint8_t>& bytes, const std::string& title) {
  std::vector<uint8_t> strings;
  // Track, game, system and author in English and in the original language; the date; who
  // made the file; the notes.
  const std::string_view fields[] = {
      title, title, "", "", kSystemName, kSystemName, "", "", "", pc::kSoftwareTag, ""};
  for (std::string_view field : fields) AppendUtf16(strings, field);
  bytes.insert(bytes.end(), {'G', 'd', '3', ' '});
  Append32(bytes, kGd3Version);
  Append32(bytes, static_cast<uint32_t>(strings.size()));
  bytes.insert(bytes.end(), strings.begin(), strings.end());
}

uint32_t RelativeTo(size_t field, size_t target) {
  return static_cast<uint32_t>(target - field);
}

}  // namespace

uint64_t VgmSamplesFor(uint64_t nativeSamples) {
  // Round half up, in integers: native * 44100 / 49716 stays within 64 bits for any length
  // the render accepts.
  return (nativeSamples * kVgmRateHz * 2 + pc::kSampleRateHz) / (2 * uint64_t{pc::kSampleRateHz});
}

std::vector<uint8_t> BuildVgm(const VgmSong& song) {
  std::vector<uint8_t> bytes(kHeaderBytes, 0);
  std::copy_n("Vgm ", 4, bytes.begin());

  uint64_t now = 0;  // VGM samples waited so far
  auto waitUntil = [&](uint64_t nativeSample) {
    const uint64_t target = std::min(VgmSamplesFor(nativeSample), kMaxVgmSamples);
    if (target > now) {
      AppendWait(bytes, target - now);
      now = target;
    }
  };
  std::optional<size_t> loopAt;
  uint64_t loopTime = 0;
  auto markLoop = [&] {
    waitUntil(song.loop->startSample);
    loopAt = bytes.size();
    loopTime = now;
  };
  for (size_t i = 0; i < song.writes.size(); ++i) {
    const TimedWrite& write = song.writes[i];
    if (song.loop && i == song.loop->firstWrite) markLoop();
    if (VgmSamplesFor(write.chipSample) > kMaxVgmSamples) break;
    waitUntil(write.chipSample);
    bytes.insert(bytes.end(), {kCmdYm3812Write, write.reg, write.value});
  }
  if (song.loop && !loopAt) markLoop();
  waitUntil(song.endSample);
  bytes.push_back(kCmdEnd);

  const size_t gd3At = bytes.size();
  AppendGd3(bytes, song.title);

  Put32(bytes, kEofOffsetField, RelativeTo(kEofOffsetField, bytes.size()));
  Put32(bytes, kVersionField, kVersion);
  Put32(bytes, kGd3OffsetField, RelativeTo(kGd3OffsetField, gd3At));
  Put32(bytes, kTotalSamplesField, static_cast<uint32_t>(now));
  // A loop that holds no time would make a player spin without playing.
  if (loopAt && now > loopTime) {
    Put32(bytes, kLoopOffsetField, RelativeTo(kLoopOffsetField, *loopAt));
    Put32(bytes, kLoopSamplesField, static_cast<uint32_t>(now - loopTime));
  }
  Put32(bytes, kDataOffsetField, RelativeTo(kDataOffsetField, kHeaderBytes));
  Put32(bytes, kYm3812ClockField, kYm3812ClockHz);
  return bytes;
}

}  // namespace render
