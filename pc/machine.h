#pragma once
// The virtual PC: the hardware and BIOS that the program logic runs on.
//
// One clock: the OPL2's sample counter (49,716 samples a second). The timer interrupt, the
// chip's own timers and, on virtual time, the display frames are all derived from it. Whoever
// drives time (the live machine clock's thread, a render loop or a headless host) calls
// RunSamples; everything else happens on the main thread. See pc/README.md.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "opl/register_log.h"
#include "pc/keyboard.h"
#include "pc/opl_bus.h"
#include "pc/video.h"

namespace pc {

// The chip's sample clock and the timer's tick, as the chip's register logs schedule them.
inline constexpr uint32_t kChipClockHz = opl::kMasterClockHz;
inline constexpr uint32_t kSampleRateHz = opl::kNativeRateHz;
inline constexpr uint64_t kPitInputHz = opl::kPitClockHz;
inline constexpr uint64_t kPitCountsPerInterrupt = opl::kPitCountsPerTick;
inline constexpr uint32_t kFramesPerSecond = 70;  // VGA text mode 3 and mode 13h

// BIOS data area offsets (segment 0040h) that the program reads or writes.
inline constexpr int kBiosDisketteMotor = 0x40;
inline constexpr int kBiosShiftState = 0x17;
inline constexpr int kBiosAltKeypad = 0x19;
inline constexpr int kBiosVideoMode = 0x49;
inline constexpr int kBiosCrtcBase = 0x63;  // word
inline constexpr int kBiosTextRowsMinusOne = 0x84;

// Native sample before which timer interrupt k (k = 1, 2, ...) runs, counted from the
// machine's start: floor((k - 1) * 65536 * 49716 / 1193182).
constexpr uint64_t TimerTickSample(uint64_t k) {
  return opl::TickStartSample(k);
}

// Native sample at which display frame f (f = 0, 1, ...) begins on virtual time.
constexpr uint64_t FrameStartSample(uint64_t f) {
  return f * kSampleRateHz / kFramesPerSecond;
}

// A colour as the DAC puts it out, 6 bits per component (0-63).
struct Rgb {
  uint8_t r, g, b;
};

// An interrupt vector: the routine that the vector points to. Empty means the BIOS default.
using InterruptHandler = std::function<void()>;
using KeyboardHandler = std::function<void(const KeyEvent&)>;

// What a host does when the program waits. All calls come from the main thread.
class Host {
 public:
  virtual ~Host() = default;
  // End of a display frame: show the screen, take input, and return at the start of the next
  // frame (real time in live hosts, virtual time in headless runs). Never spins.
  virtual void EndFrame() = 0;
  // A wait of the given length (speaker sweeps, the console's delay).
  virtual void Sleep(uint32_t milliseconds) = 0;
};

struct MachineConfig {
  // Base port of the OPL2, or nullopt for a machine without one.
  std::optional<uint16_t> oplPort = 0x388;
  uint8_t startVideoMode = kColourTextMode;
  unsigned oplWriteSpacingSamples = 2;
};

class Machine {
 public:
  explicit Machine(const MachineConfig& config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  void SetHost(Host* host) { host_ = host; }
  Host* GetHost() const { return host_; }

  // ---- What is playing ---------------------------------------------------------------------
  // The file name of the song that plays now (empty when none), for hosts that show it in a
  // title. Set and read on the main thread only.
  void SetSongName(std::string name) { songName_ = std::move(name); }
  const std::string& SongName() const { return songName_; }

  // ---- The one clock ---------------------------------------------------------------------
  // Produces the next n native samples (chip plus speaker), running the timer interrupt at
  // its sample positions. Takes the machine lock for each tick and each chip chunk.
  void RunSamples(int16_t* out, size_t n);
  // Moves the clock on by n samples as RunSamples does, but where they would be silence (no
  // chip or a silent stand-in, no tone) makes none: for walking a song from tick to tick.
  void SkipSamples(uint64_t n);
  // Samples produced so far.
  uint64_t Now() const { return now_.load(std::memory_order_acquire); }
  // Timer interrupts run so far; during the k-th one it is already k.
  uint64_t TimerTicks() const { return ticksRun_.load(std::memory_order_acquire); }
  // The one lock: held for a whole timer tick and for every chip access. Recursive, so a
  // service that holds it may write registers.
  std::recursive_mutex& Lock() { return lock_; }
  // A live clock that runs the machine on a thread of its own brings the chip up to the wall
  // clock through this before the card's status is read, so a program that waits and then reads
  // the status sees the time pass (the card's detection). Called with the lock held, from the
  // thread that reads; never while RunSamples runs on that thread. Empty on virtual time.
  using TimeSync = std::function<void()>;
  void SetTimeSync(TimeSync sync);

  // ---- Interrupt vectors -------------------------------------------------------------------
  InterruptHandler GetTimerVector();  // interrupt 1Ch
  void SetTimerVector(InterruptHandler handler);
  KeyboardHandler GetKeyboardVector() const { return keyboardVector_; }  // interrupt 9
  void SetKeyboardVector(KeyboardHandler handler) { keyboardVector_ = std::move(handler); }

  // ---- Ports -------------------------------------------------------------------------------
  void Out(uint16_t port, uint8_t value);
  uint8_t In(uint16_t port);
  OplBus& Opl() { return opl_; }

  // ---- Memory ------------------------------------------------------------------------------
  // The bytes at segment:0 for B800h, B000h and A000h; nullptr for any other segment.
  uint8_t* Segment(uint16_t segment);
  const uint8_t* Segment(uint16_t segment) const {
    return const_cast<Machine*>(this)->Segment(segment);
  }
  uint8_t* TextMemory() { return Segment(TextSegmentForMode()); }
  const uint8_t* TextMemory() const { return Segment(TextSegmentForMode()); }
  uint16_t TextSegmentForMode() const { return TextSegmentFor(bios_[kBiosVideoMode]); }
  uint8_t* Graphics() { return graphics_.data(); }
  const uint8_t* Graphics() const { return graphics_.data(); }
  std::array<uint8_t, 256>& BiosData() { return bios_; }
  const std::array<uint8_t, 256>& BiosData() const { return bios_; }

  // ---- Video BIOS (interrupt 10h) and the display adapter -----------------------------------
  void SetVideoMode(uint8_t mode);  // 3 and 7: text, cleared, built-in font; 13h: graphics
  uint8_t VideoMode() const { return bios_[kBiosVideoMode]; }
  uint8_t StartVideoMode() const { return startVideoMode_; }
  void SetCursorShape(uint8_t startLine, uint8_t endLine);
  bool CursorVisible() const { return (cursorStart_ & 0x20) == 0; }
  void SetCursorPosition(uint8_t column, uint8_t row) { cursorColumn_ = column, cursorRow_ = row; }
  uint8_t CursorColumn() const { return cursorColumn_; }
  uint8_t CursorRow() const { return cursorRow_; }
  // Function 11h/00h: copy glyphs into the text-mode character generator.
  void LoadFont(const uint8_t* glyphs, int bytesPerGlyph, int count, int firstCode);
  const std::array<uint8_t, 256 * 16>& FontRam() const { return fontRam_; }
  bool FontIsBuiltIn() const { return fontIsBuiltIn_; }
  uint8_t Overscan() const;
  std::array<uint8_t, 32> AttributeRegisters() const;  // a copy: the tick may change them
  const std::array<uint8_t, 256 * 3>& Dac() const { return dac_; }  // 6-bit r, g, b
  // What text colour 0-15 looks like now: through the palette registers to the DAC.
  Rgb TextColourRgb(uint8_t colour) const;
  // What the border (overscan) looks like now.
  Rgb BorderRgb() const;
  // Border colours set during the current frame with the time they were set, for hosts that
  // show the raster-time band. Cleared by BeginFrame.
  struct BorderChange {
    uint8_t colour;
    double frameFraction;
  };
  std::vector<BorderChange> BorderChanges() const;  // a copy, taken under the video guard

  // ---- Display frames ----------------------------------------------------------------------
  // Waits for the end of the next vertical retrace: the host presents the frame and returns
  // at the start of the next one.
  void WaitRetrace();
  uint64_t FrameCount() const { return frames_; }
  // Called by hosts at the start of each frame (after presenting the previous one). The frame
  // clock is called from whichever thread writes the border (the tick's raster bar), under the
  // video guard: it must only read what it was given, or atomics.
  void BeginFrame(double (*frameClock)(void*) = nullptr, void* clockContext = nullptr);

  // ---- Keyboard ----------------------------------------------------------------------------
  // A key event from the host: runs the interrupt 9 chain (filters first, then the BIOS).
  void DeliverKey(const KeyEvent& event);
  // The BIOS keyboard handler: turns an event into buffer entries and shift state.
  void BiosKeyboard(const KeyEvent& event);
  bool KeyWaiting() const { return keys_.Waiting(); }
  // Waits (frame by frame, never spinning) for a key, then takes it from the buffer.
  uint16_t ReadKey();
  KeyBuffer& Keys() { return keys_; }
  // Set by hosts when the user closes the window or the input ends: waits then end the run.
  void RequestQuit() { quitRequested_ = true; }
  bool QuitRequested() const { return quitRequested_; }

  // ---- Files -------------------------------------------------------------------------------
  // Set by hosts that put files into the folders while the program runs (songs opened on a
  // page): a listing on screen may be out of date. Main thread only.
  void NoteFolderChanged() { folderChanged_ = true; }
  // Whether a folder changed since the last call.
  bool TakeFolderChanged() { return std::exchange(folderChanged_, false); }

  // ---- Speaker and waits --------------------------------------------------------------------
  void Tone(uint32_t hz) { speakerHz_.store(hz, std::memory_order_release); }
  void ToneOff() { speakerHz_.store(0, std::memory_order_release); }
  uint32_t SpeakerHz() const { return speakerHz_.load(std::memory_order_acquire); }
  void Delay(uint32_t milliseconds);

 private:
  void RunTimerInterrupt();
  // RunSamples, or with out == nullptr the ticks and the clock alone.
  void Advance(int16_t* out, uint64_t n);
  void MixSpeaker(int16_t* out, size_t n);
  uint8_t ReadInputStatus();

  Host* host_ = nullptr;
  std::string songName_;
  std::recursive_mutex lock_;
  TimeSync timeSync_;  // set and called under lock_
  std::atomic<uint64_t> now_{0};
  std::atomic<uint64_t> ticksRun_{0};
  InterruptHandler timerVector_;
  KeyboardHandler keyboardVector_;

  OplBus opl_;

  std::array<uint8_t, 256> bios_{};
  std::vector<uint8_t> colourText_;
  std::vector<uint8_t> monoText_;
  std::vector<uint8_t> graphics_;
  uint8_t startVideoMode_;
  uint8_t cursorStart_ = 0x06, cursorEnd_ = 0x07;
  uint8_t cursorColumn_ = 0, cursorRow_ = 0;
  std::array<uint8_t, 256 * 16> fontRam_{};
  bool fontIsBuiltIn_ = true;
  std::array<uint8_t, 256 * 3> dac_{};
  uint8_t dacWriteIndex_ = 0, dacComponent_ = 0;
  uint64_t frames_ = 0;

  // The attribute controller, the input status reads and the frame clock are reached from the
  // tick (the raster bar, on the machine clock's thread in live play) and from the main thread
  // (video modes, hosts drawing a frame): every access holds videoGuard_. Order: lock_ before
  // videoGuard_, never the other way round. The BIOS's CRTC base word, which the tick reads to
  // find the status port, changes only in SetVideoMode under lock_.
  mutable std::mutex videoGuard_;
  std::array<uint8_t, 32> attrRegs_{};
  bool attrFlipFlopData_ = false;
  uint8_t attrIndex_ = 0;
  uint32_t statusReads_ = 0;
  std::vector<BorderChange> borderChanges_;
  double (*frameClock_)(void*) = nullptr;
  void* frameClockContext_ = nullptr;

  KeyBuffer keys_;
  uint8_t lastScanCode_ = 0;
  bool quitRequested_ = false;
  bool folderChanged_ = false;

  std::atomic<uint32_t> speakerHz_{0};
  uint64_t speakerPhase_ = 0;
};

}  // namespace pc
