#include "pc/machine.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pc/rom_font.h"
#include "pc/runtime.h"

namespace pc {

namespace {

// The DAC as the BIOS loads it, 6 bits per component. Text modes: the 64 colours of the EGA
// palette (index bits: 0 blue, 1 green, 2 red at 2/3; 3 blue, 4 green, 5 red at 1/3), which
// the attribute palette registers pick from. Mode 13h: the 16 text colours, then a grey ramp.
void DefaultDac(std::array<uint8_t, 256 * 3>& dac, bool graphics) {
  dac.fill(0);
  for (int i = 0; i < 64; ++i) {
    dac[i * 3] = static_cast<uint8_t>(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
    dac[i * 3 + 1] = static_cast<uint8_t>(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
    dac[i * 3 + 2] = static_cast<uint8_t>((i & 1) * 42 + ((i >> 3) & 1) * 21);
  }
  if (!graphics) return;
  for (int c = 0; c < 16; ++c) {
    int ega = c < 8 ? c : c + 48;
    if (c == 6) ega = 0x14;  // brown
    for (int k = 0; k < 3; ++k) dac[c * 3 + k] = dac[ega * 3 + k];
  }
  for (int i = 16; i < 32; ++i) {
    uint8_t v = static_cast<uint8_t>((i - 16) * 63 / 15);
    dac[i * 3] = dac[i * 3 + 1] = dac[i * 3 + 2] = v;
  }
  for (int i = 32; i < 256; ++i) dac[i * 3] = dac[i * 3 + 1] = dac[i * 3 + 2] = 0;
}

void DefaultPaletteRegisters(std::array<uint8_t, 32>& regs, bool graphics) {
  for (int i = 0; i < 16; ++i) regs[i] = static_cast<uint8_t>(graphics || i < 8 ? i : i + 48);
  if (!graphics) regs[6] = 0x14;
  regs[0x11] = 0;
}

}  // namespace

Machine::Machine(const MachineConfig& config)
    : colourText_(0x8000),
      monoText_(0x8000),
      graphics_(0x10000),
      startVideoMode_(config.startVideoMode) {
  // A machine without the card has no chip to run: its samples are silence.
  if (config.oplPort) opl_.Attach(MakeYm3812(config.oplWriteSpacingSamples), config.oplPort);
  bios_[kBiosVideoMode] = config.startVideoMode;
  bios_[kBiosTextRowsMinusOne] = kTextRows - 1;
  uint16_t crtc = CrtcPortFor(config.startVideoMode);
  bios_[kBiosCrtcBase] = static_cast<uint8_t>(crtc & 0xFF);
  bios_[kBiosCrtcBase + 1] = static_cast<uint8_t>(crtc >> 8);
  std::copy(kRomFont.begin(), kRomFont.end(), fontRam_.begin());
  DefaultDac(dac_, false);
  DefaultPaletteRegisters(attrRegs_, false);
  uint8_t* text = Segment(TextSegmentForMode());
  for (int i = 0; i < kTextScreenBytes; i += 2) text[i] = ' ', text[i + 1] = 0x07;
}

Machine::~Machine() = default;

void Machine::RunSamples(int16_t* out, size_t n) {
  Advance(out, n);
}

void Machine::SkipSamples(uint64_t n) {
  if (opl_.Silent() && speakerHz_.load(std::memory_order_acquire) == 0) {
    Advance(nullptr, n);
    return;
  }
  std::array<int16_t, 4096> scratch;
  while (n > 0) {
    const auto chunk = static_cast<size_t>(std::min<uint64_t>(n, scratch.size()));
    Advance(scratch.data(), chunk);
    n -= chunk;
  }
}

void Machine::Advance(int16_t* out, uint64_t n) {
  uint64_t pos = now_.load(std::memory_order_relaxed);
  const uint64_t end = pos + n;
  int16_t* cursor = out;
  while (pos < end) {
    uint64_t nextTick = TimerTickSample(ticksRun_.load(std::memory_order_relaxed) + 1);
    if (nextTick <= pos) {
      std::lock_guard guard(lock_);
      // The writes made before the first tick (a song's start) are the chip's start-up
      // preamble; the first tick's own writes go in from sample 0, as on every later tick.
      if (pos == 0 && ticksRun_.load(std::memory_order_relaxed) == 0) opl_.Render(nullptr, 0);
      ticksRun_.fetch_add(1, std::memory_order_release);
      RunTimerInterrupt();
      continue;
    }
    size_t chunk = static_cast<size_t>(std::min(end, nextTick) - pos);
    if (cursor) {
      {
        std::lock_guard guard(lock_);
        opl_.Render(cursor, chunk);
      }
      MixSpeaker(cursor, chunk);
      cursor += chunk;
    }
    pos += chunk;
    now_.store(pos, std::memory_order_release);
  }
}

void Machine::RunTimerInterrupt() {
  // The BIOS timer interrupt calls interrupt 1Ch; the default handler returns at once.
  if (timerVector_) timerVector_();
}

InterruptHandler Machine::GetTimerVector() {
  std::lock_guard guard(lock_);
  return timerVector_;
}

void Machine::SetTimerVector(InterruptHandler handler) {
  std::lock_guard guard(lock_);
  timerVector_ = std::move(handler);
}

void Machine::SetTimeSync(TimeSync sync) {
  std::lock_guard guard(lock_);
  timeSync_ = std::move(sync);
}

void Machine::MixSpeaker(int16_t* out, size_t n) {
  uint32_t hz = speakerHz_.load(std::memory_order_acquire);
  if (hz == 0) return;
  // A square wave at the asked frequency, about a quarter of full scale, added to the chip.
  constexpr int kSpeakerAmplitude = 8000;
  for (size_t i = 0; i < n; ++i) {
    speakerPhase_ += static_cast<uint64_t>(hz) * 2;
    bool high = (speakerPhase_ / kSampleRateHz) % 2 == 0;
    int v = out[i] + (high ? kSpeakerAmplitude : -kSpeakerAmplitude);
    out[i] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
  }
}

void Machine::Out(uint16_t port, uint8_t value) {
  if (opl_.Claims(port)) {
    std::lock_guard guard(lock_);
    opl_.Out(port, value);
    return;
  }
  switch (port) {
    case kAttributePort: {
      // Attribute controller: index and data share the port; a flip-flop tells them apart.
      std::lock_guard video(videoGuard_);
      if (!attrFlipFlopData_) {
        attrIndex_ = value;
      } else {
        uint8_t reg = attrIndex_ & 0x1F;
        attrRegs_[reg] = value;
        if (reg == kOverscanRegister) {
          double fraction = frameClock_ ? frameClock_(frameClockContext_) : 0.0;
          borderChanges_.push_back({value, fraction});
        }
      }
      attrFlipFlopData_ = !attrFlipFlopData_;
      break;
    }
    case kDacWriteIndexPort:
      dacWriteIndex_ = value;
      dacComponent_ = 0;
      break;
    case kDacDataPort:
      dac_[dacWriteIndex_ * 3 + dacComponent_] = value & 0x3F;
      if (++dacComponent_ == 3) {
        dacComponent_ = 0;
        ++dacWriteIndex_;
      }
      break;
    default:
      break;  // nothing answers
  }
}

uint8_t Machine::In(uint16_t port) {
  if (opl_.Claims(port)) {
    std::lock_guard guard(lock_);
    if (timeSync_ && opl_.BasePort() == port) timeSync_();
    return opl_.In(port);
  }
  switch (port) {
    case kColourInputStatusPort:
    case kMonoInputStatusPort: {
      // Reading the input status register resets the attribute controller's flip-flop.
      std::lock_guard video(videoGuard_);
      attrFlipFlopData_ = false;
      return ReadInputStatus();
    }
    case 0x60:
      return lastScanCode_;
    default:
      return 0xFF;  // an open bus
  }
}

uint8_t Machine::ReadInputStatus() {
  // Quirk of the virtual display: there is no beam to watch, so successive reads walk through
  // display, horizontal blank and vertical retrace; a loop that waits for either edge of bit 0
  // (blank) or bit 3 (retrace) ends within a few reads instead of spinning. Waits that must
  // last a frame use WaitRetrace.
  uint32_t phase = statusReads_++ % 4;
  static constexpr uint8_t kPhases[4] = {0x00, 0x01, 0x09, 0x08};
  return kPhases[phase];
}

uint8_t Machine::Overscan() const {
  std::lock_guard video(videoGuard_);
  return attrRegs_[0x11];
}

std::array<uint8_t, 32> Machine::AttributeRegisters() const {
  std::lock_guard video(videoGuard_);
  return attrRegs_;
}

std::vector<Machine::BorderChange> Machine::BorderChanges() const {
  std::lock_guard video(videoGuard_);
  return borderChanges_;
}

Rgb Machine::TextColourRgb(uint8_t colour) const {
  uint8_t index = AttributeRegisters()[colour & 0x0F] & 0x3F;
  return {dac_[index * 3], dac_[index * 3 + 1], dac_[index * 3 + 2]};
}

Rgb Machine::BorderRgb() const {
  // In text modes the border is one of the 16 text colours (15 is white); in mode 13h the
  // overscan value is a DAC entry of the 256-colour palette.
  const uint8_t overscan = Overscan();
  if (VideoMode() != kGraphicsMode) return TextColourRgb(overscan);
  return {dac_[overscan * 3], dac_[overscan * 3 + 1], dac_[overscan * 3 + 2]};
}

uint8_t* Machine::Segment(uint16_t segment) {
  switch (segment) {
    case kColourTextSegment:
      return colourText_.data();
    case kMonoTextSegment:
      return monoText_.data();
    case kGraphicsSegment:
      return graphics_.data();
    default:
      return nullptr;
  }
}

void Machine::SetVideoMode(uint8_t mode) {
  // The tick reads the CRTC base (to find the status port) under the machine lock.
  std::lock_guard guard(lock_);
  bios_[kBiosVideoMode] = mode;
  uint16_t crtc = CrtcPortFor(mode);
  bios_[kBiosCrtcBase] = static_cast<uint8_t>(crtc & 0xFF);
  bios_[kBiosCrtcBase + 1] = static_cast<uint8_t>(crtc >> 8);
  bios_[kBiosTextRowsMinusOne] = kTextRows - 1;
  std::copy(kRomFont.begin(), kRomFont.end(), fontRam_.begin());
  fontIsBuiltIn_ = true;
  DefaultDac(dac_, mode == kGraphicsMode);
  {
    std::lock_guard video(videoGuard_);
    DefaultPaletteRegisters(attrRegs_, mode == kGraphicsMode);
    attrFlipFlopData_ = false;
  }
  cursorStart_ = 0x06, cursorEnd_ = 0x07;
  cursorColumn_ = cursorRow_ = 0;
  if (mode == kGraphicsMode) {
    std::fill(graphics_.begin(), graphics_.end(), 0);
  } else {
    uint8_t* text = Segment(TextSegmentForMode());
    for (int i = 0; i < kTextScreenBytes; i += 2) text[i] = ' ', text[i + 1] = 0x07;
  }
}

void Machine::SetCursorShape(uint8_t startLine, uint8_t endLine) {
  cursorStart_ = startLine;
  cursorEnd_ = endLine;
}

void Machine::LoadFont(const uint8_t* glyphs, int bytesPerGlyph, int count, int firstCode) {
  for (int g = 0; g < count && firstCode + g < 256; ++g) {
    for (int row = 0; row < 16; ++row) {
      fontRam_[(firstCode + g) * 16 + row] =
          row < bytesPerGlyph ? glyphs[g * bytesPerGlyph + row] : 0;
    }
  }
  fontIsBuiltIn_ = false;
}

void Machine::BeginFrame(double (*frameClock)(void*), void* clockContext) {
  std::lock_guard video(videoGuard_);
  frameClock_ = frameClock;
  frameClockContext_ = clockContext;
  borderChanges_.clear();
  ++frames_;
}

void Machine::WaitRetrace() {
  if (quitRequested_) throw QuitRequest{};
  if (host_) host_->EndFrame();
  if (quitRequested_) throw QuitRequest{};
}

void Machine::DeliverKey(const KeyEvent& event) {
  lastScanCode_ = event.scanCode;
  // The shift state is the BIOS's own, kept from the modifier events before this one; hosts
  // that report modifiers with each key give it here.
  bios_[kBiosShiftState] = event.shiftState;
  if (keyboardVector_) {
    keyboardVector_(event);
  } else {
    BiosKeyboard(event);
  }
}

void Machine::BiosKeyboard(const KeyEvent& event) {
  // Alt released after keypad digits: the BIOS enters the accumulated character.
  if (event.scanCode == 0xB8) {
    uint8_t typed = bios_[kBiosAltKeypad];
    bios_[kBiosAltKeypad] = 0;
    if (typed != 0) keys_.Push(typed);
  } else if (event.altKeypad != 0) {
    bios_[kBiosAltKeypad] = event.altKeypad;
  }
  if (event.biosCode != 0) keys_.Push(event.biosCode);
}

uint16_t Machine::ReadKey() {
  while (!keys_.Waiting()) WaitRetrace();
  return keys_.Pop();
}

void Machine::Delay(uint32_t milliseconds) {
  if (quitRequested_) throw QuitRequest{};
  if (host_) host_->Sleep(milliseconds);
}

}  // namespace pc
