/*
 * Runs the machine on virtual time and feeds it scripted keys. EndFrame moves the clock to the
 * next frame boundary, begins the frame and delivers the keys that are due; Sleep and Advance move
 * the clock within a frame. All three go through RunUntil, which passes the samples to the sink on
 * the way. The free functions turn key names and codes into events for the script, and the text
 * screen into strings.
 */
#include "host/headless/headless_host.h"

#include <algorithm>
#include <cstdio>

#include "host/common/pc_key_events.h"
#include "pc/cp437.h"

namespace host {

HeadlessHost::HeadlessHost(pc::Machine& machine) : machine_(machine), buffer_(4096) {
  machine_.SetHost(this);
}

HeadlessHost::~HeadlessHost() {
  // Another host may have been set in the meantime; its registration must stay.
  if (machine_.GetHost() == this) machine_.SetHost(nullptr);
}

void HeadlessHost::RunUntil(uint64_t sample) {
  while (machine_.Now() < sample) {
    // Long spans run in pieces of the buffer's size: 10,000 samples go as 4096, 4096 and 1808.
    size_t n = static_cast<size_t>(std::min<uint64_t>(sample - machine_.Now(), buffer_.size()));
    machine_.RunSamples(buffer_.data(), n);
    if (sink_) sink_(buffer_.data(), n);
  }
}

void HeadlessHost::Advance(uint64_t samples) {
  RunUntil(machine_.Now() + samples);
}

void HeadlessHost::EndFrame() {
  if (observer_) observer_(machine_);
  uint64_t frame = machine_.FrameCount();
  // A Sleep during the frame may have carried the clock past the boundary already; then no time
  // passes here.
  RunUntil(std::max(machine_.Now(), pc::FrameStartSample(frame + 1)));
  machine_.BeginFrame();
  frame = machine_.FrameCount();
  // The test looks at the front of the queue alone, so a key waits for those queued before it:
  // keys for frames 10 and then 5 both arrive in frame 10.
  while (!script_.empty() && script_.front().frame <= frame) {
    machine_.DeliverKey(script_.front().event);
    script_.pop_front();
    lastKeyFrame_ = frame;
  }
  // With the default limit of 4200 and the last key in frame 100, the request comes in frame 4301.
  if (script_.empty() && frame > lastKeyFrame_ + idleLimit_) machine_.RequestQuit();
}

void HeadlessHost::Sleep(uint32_t milliseconds) {
  // Widened to 64 bits before the product, which long sleeps would overflow in 32. The division
  // rounds down: 1 ms is 49 samples.
  Advance(static_cast<uint64_t>(milliseconds) * pc::kSampleRateHz / 1000);
}

pc::KeyEvent ScriptedKeyEvent(uint16_t code) {
  const auto character = static_cast<uint8_t>(code & 0xFF);
  pc::KeyEvent event;
  event.biosCode = code;
  event.scanCode = static_cast<uint8_t>(code >> 8);
  if (character == 0) return event;  // an extended key: its scan code is in the high byte
  // The keys with a character of their own.
  for (const pc::KeyEvent& own : {EscKey(), EnterKey(), TabKey(), BackspaceKey()}) {
    // Tested before the control characters, because 0Dh is also Ctrl-M and 08h Ctrl-H: Enter would
    // otherwise get the scan code of M and Ctrl held.
    if (character == (own.biosCode & 0xFF)) {
      event.scanCode = own.scanCode;
      return event;
    }
  }
  if (character < 0x20) {
    if (std::optional<pc::KeyEvent> control = ControlKey(character)) {
      event.scanCode = control->scanCode;
      event.shiftState = control->shiftState;
    }
    return event;
  }
  const KeyPosition at = AsciiKeyPosition(character);
  if (at.scanCode != 0) {
    event.scanCode = at.scanCode;
    event.shiftState = at.shifted ? pc::kShiftLeft : 0;
  }
  // A character without a key on the US layout keeps the scan code from the high byte.
  return event;
}

void HeadlessHost::PressAt(uint64_t frame, uint16_t code, uint8_t shiftState, uint8_t scanCode) {
  pc::KeyEvent event = ScriptedKeyEvent(code);
  // Giving either value replaces both: a scan code alone clears the shift state, and a shift state
  // alone takes the scan code from the high byte of the code.
  if (shiftState != 0 || scanCode != 0) {
    event.shiftState = shiftState;
    event.scanCode = scanCode != 0 ? scanCode : static_cast<uint8_t>(code >> 8);
  }
  script_.push_back({frame, event});
}

namespace {

struct Named {
  const char* name;
  uint16_t code;
};
constexpr Named kKeyNames[] = {
    {"Esc", pc::kKeyEsc},   {"Enter", pc::kKeyEnter}, {"Up", pc::kKeyUp},
    {"Down", pc::kKeyDown}, {"Left", 0x4B00},         {"Right", 0x4D00},
    {"PgUp", pc::kKeyPgUp}, {"PgDn", pc::kKeyPgDn},   {"Home", pc::kKeyHome},
    {"End", pc::kKeyEnd},   {"Space", 0x3920},        {"Tab", 0x0F09},
    {"Backspace", 0x0E08},  {"Ctrl-C", 0x2E03},       {"F1", pc::kKeyF1},
    {"F2", 0x3C00},         {"F3", 0x3D00},           {"F4", 0x3E00},
    {"F5", 0x3F00},         {"F6", 0x4000},           {"F7", 0x4100},
    {"F8", 0x4200},         {"F9", 0x4300},           {"F10", 0x4400},
};

}  // namespace

uint16_t KeyCodeByName(const std::string& name) {
  for (const Named& n : kKeyNames) {
    if (name == n.name) return n.code;
  }
  // The cast to unsigned keeps a byte above 7Fh from spreading its sign into the high byte.
  if (name.size() == 1) return static_cast<uint8_t>(name[0]);
  if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
    try {
      unsigned long value = std::stoul(name.substr(2), nullptr, 16);
      return value <= 0xFFFF ? static_cast<uint16_t>(value) : 0;
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

std::string KeyNameList() {
  std::string list;
  for (const Named& n : kKeyNames) list += std::string(n.name) + ", ";
  return list + "a single character or a code in hex such as 0x3B00";
}

std::string TextRows(const pc::Machine& machine) {
  const uint8_t* text = machine.TextMemory();
  std::string out;
  for (int r = 0; r < pc::kTextRows; ++r) {
    for (int c = 0; c < pc::kTextColumns; ++c) out += pc::Cp437ToUtf8(text[(r * 80 + c) * 2]);
    out += '\n';
  }
  return out;
}

std::string TextSnapshot(const pc::Machine& machine) {
  const uint8_t* text = machine.TextMemory();
  std::string out = TextRows(machine);
  for (int r = 0; r < pc::kTextRows; ++r) {
    for (int c = 0; c < pc::kTextColumns; ++c) {
      char hex[3];
      // Attributes are the odd bytes of text memory, characters the even ones.
      std::snprintf(hex, sizeof hex, "%02X", text[(r * 80 + c) * 2 + 1]);
      out += hex;
    }
    out += '\n';
  }
  return out;
}

}  // namespace host
