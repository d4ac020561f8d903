/*
 * Turns the text of a register log into a list of timed chip writes, and plays such a list through
 * an emulated chip into samples. Parsing takes one line at a time, peels three fields off its
 * front and stops at the first malformed line. Playback sorts the writes by tick, then alternates
 * between rendering up to a tick's start sample and issuing that tick's writes.
 */
#include "opl/register_log.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "opl/ym3812.h"

namespace opl {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string_view Trim(std::string_view s) {
  // '\r' counts as space so that lines ending in CRLF parse like those ending in LF.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Splits off the next whitespace-separated field.
std::string_view NextField(std::string_view& s) {
  s = Trim(s);
  size_t end = 0;
  while (end < s.size() && s[end] != ' ' && s[end] != '\t') ++end;
  // Empty once the line is used up. Both field parsers reject an empty field, so a missing one
  // needs no check of its own.
  const std::string_view field = s.substr(0, end);
  s.remove_prefix(end);
  return field;
}

bool ParseHexByte(std::string_view field, uint8_t& out) {
  if (field.size() != 2 || !std::isxdigit(static_cast<unsigned char>(field[0])) ||
      !std::isxdigit(static_cast<unsigned char>(field[1]))) {
    return false;
  }
  unsigned v = 0;
  std::from_chars(field.data(), field.data() + 2, v, 16);
  out = static_cast<uint8_t>(v);
  return true;
}

bool ParseTick(std::string_view field, uint32_t& out) {
  // Ten digits are at most 9,999,999,999, which fits the 64-bit v, so the conversion cannot
  // overflow before the range check.
  if (field.empty() || field.size() > 10) return false;
  for (char c : field) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  uint64_t v = 0;
  std::from_chars(field.data(), field.data() + field.size(), v);
  if (v > kMaxLogTick) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

RegisterLog ParseRegisterLog(std::string_view text) {
  RegisterLog log;
  size_t line_no = 0;
  while (!text.empty()) {
    ++line_no;
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without '\n' has nl == npos: substr took the rest, and this empties text to end
    // the loop.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    line = Trim(line);
    if (line.empty() || line.front() == '#' || StartsWith(line, "stop") ||
        StartsWith(line, "status")) {
      continue;
    }
    // Writes parsed before the bad line stay in the returned log, so callers must look at ok
    // first.
    const auto fail = [&](std::string why) {
      log.ok = false;
      log.error_line = line_no;
      log.error = std::move(why);
      return log;
    };
    LogWrite w{};
    if (!ParseTick(NextField(line), w.tick)) {
      return fail("expected a decimal tick (0-" + std::to_string(kMaxLogTick) + ")");
    }
    if (!ParseHexByte(NextField(line), w.reg)) return fail("expected a two-digit hex register");
    if (!ParseHexByte(NextField(line), w.value)) return fail("expected a two-digit hex value");
    if (!Trim(line).empty()) return fail("unexpected text after the value");
    log.writes.push_back(w);
  }
  return log;
}

uint32_t RegisterLog::LastTick() const {
  uint32_t last = 0;
  for (const LogWrite& w : writes) last = std::max(last, w.tick);
  return last;
}

std::vector<int16_t> RenderRegisterLog(std::vector<LogWrite> writes, uint32_t ticks,
                                       unsigned write_spacing_samples, RunPath path) {
  // A log may list a tick's writes in more than one place; each tick's writes go out in file
  // order.
  std::stable_sort(writes.begin(), writes.end(),
                   [](const LogWrite& a, const LogWrite& b) { return a.tick < b.tick; });
  Ym3812 chip(write_spacing_samples, path);
  const uint64_t total = SamplesForTicks(ticks);
  std::vector<int16_t> out(total);
  size_t i = 0;
  // Ticks 0 and 1 both start at sample 0, so only the empty Render below separates the preamble
  // from tick 1's writes.
  for (; i < writes.size() && writes[i].tick == 0; ++i) chip.Write(writes[i].reg, writes[i].value);
  chip.Render(nullptr, 0);  // closes the preamble
  uint64_t done = 0;
  while (i < writes.size()) {
    const uint64_t at = TickStartSample(writes[i].tick);
    // The writes are sorted, so the remaining ones are due past the end too. With ticks = 60 the
    // total is 163840, which is where tick 61 starts, so tick 60 is the last one played.
    if (at >= total) break;
    chip.Render(out.data() + done, at - done);
    done = at;
    for (const uint32_t tick = writes[i].tick; i < writes.size() && writes[i].tick == tick; ++i) {
      chip.Write(writes[i].reg, writes[i].value);
    }
  }
  chip.Render(out.data() + done, total - done);
  return out;
}

}  // namespace opl
