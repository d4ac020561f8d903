#pragma once
// The whole program on virtual time: a scripted keyboard, no device, as fast as it goes.
//
// Each display frame advances the clock by one frame of samples (49,716 / 70), so timer ticks,
// chip timers and frames keep the same ratio as on a live host, deterministically.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace host {

class HeadlessHost final : public pc::Host {
 public:
  explicit HeadlessHost(pc::Machine& machine);
  ~HeadlessHost() override;

  void EndFrame() override;
  void Sleep(uint32_t milliseconds) override;

  // Queues a key press that arrives at the start of the given frame (or at once when that
  // frame has passed). Keys come in the order queued. Without a shift state or scan code the
  // press is the one a real keyboard makes for the code (ScriptedKeyEvent).
  void PressAt(uint64_t frame, uint16_t code, uint8_t shiftState = 0, uint8_t scanCode = 0);
  void PressAfter(uint64_t frames, uint16_t code) { PressAt(machine_.FrameCount() + frames, code); }
  // Once every scripted key is delivered and this many more frames have passed, the host asks
  // the program to end (as closing a window would), so a run can never wait for ever.
  void SetIdleLimit(uint64_t frames) { idleLimit_ = frames; }
  // Called at the end of every frame, before time advances (snapshots, checks).
  void SetFrameObserver(std::function<void(pc::Machine&)> observer) {
    observer_ = std::move(observer);
  }
  // Receives every sample the machine produces.
  void SetAudioSink(std::function<void(const int16_t*, size_t)> sink) { sink_ = std::move(sink); }

  // Advances virtual time by n samples without a frame boundary.
  void Advance(uint64_t samples);

 private:
  struct ScriptedKey {
    uint64_t frame;
    pc::KeyEvent event;
  };
  void RunUntil(uint64_t sample);

  pc::Machine& machine_;
  std::deque<ScriptedKey> script_;
  uint64_t idleLimit_ = 70 * 60;
  uint64_t lastKeyFrame_ = 0;
  std::function<void(pc::Machine&)> observer_;
  std::function<void(const int16_t*, size_t)> sink_;
  std::vector<int16_t> buffer_;
};

// The event of a real key press that buffers this code: its key's make code and the shift
// state it needs (Shift for capitals and shifted symbols, Ctrl for control characters such as
// Ctrl-C, 2E03h). The code is buffered as it is given.
pc::KeyEvent ScriptedKeyEvent(uint16_t code);

// Names of keys for scripts: "Esc", "Enter", "F1".."F10", "Up", "Down", "Left", "Right",
// "PgUp", "PgDn", "Home", "End", "Space", "Ctrl-C", a single character, or a code in hex
// ("0x3B00"). Returns 0 for an unknown name.
uint16_t KeyCodeByName(const std::string& name);

// The names KeyCodeByName takes, for messages: "Esc, Enter, ..., a single character or ...".
std::string KeyNameList();

// The text screen as text: 25 rows of characters (code page 437 shown as UTF-8), then 25 rows
// of attributes as hexadecimal pairs. Readable in a diff.
std::string TextSnapshot(const pc::Machine& machine);
std::string TextRows(const pc::Machine& machine);  // only the 25 rows of characters

}  // namespace host
