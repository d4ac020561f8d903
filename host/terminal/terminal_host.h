#pragma once
// The live host in a terminal: the virtual PC's screen in the alternate screen of the
// terminal, its keyboard from the terminal's bytes, 70 frames a second of real time.
// With stdout or stdin redirected, the controlling terminal (/dev/tty) serves instead, so
// what the program writes to stdout still goes where it was sent. NO_COLOR (non-empty)
// shows the screen without colour. While a song plays the terminal's title names it; the
// title the terminal had comes back at the end.
//
// The terminal is put back as it was on every way out: Finish, the destructor, exit(), an
// uncaught exception, SIGTERM/SIGHUP/SIGINT from outside (they end the run through
// Machine::RequestQuit, and EndingSignal names the first) and the fatal signals (restored
// from the handler, then re-raised). A terminal that stops reading never holds the player:
// the output is non-blocking, frames drop meanwhile, and the last writes wait a bounded time.
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/common/frame_pacer.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/screen_render.h"
#include "pc/machine.h"

namespace host {

class TerminalHost final : public pc::Host {
 public:
  // Why a terminal host cannot run in this process, before anything is shown: there is no
  // controlling terminal, or its type (TERM=dumb) cannot place text. Nullopt when it can.
  static std::optional<std::string> Refusal();
  // Takes over the terminal on stdout and stdin, or /dev/tty for either that is redirected.
  // Null with a reason when there is no terminal or it cannot be set up.
  static std::unique_ptr<TerminalHost> Open(pc::Machine& machine, std::string& error);
  ~TerminalHost() override;  // restores the terminal if Finish was not called
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  void EndFrame() override;
  void Sleep(uint32_t milliseconds) override;
  // Whether the title says that no sound device plays the song.
  void SetNoSoundDevice(bool missing) { noSoundDevice_ = missing; }
  // Leaves the alternate screen, restores the terminal and prints the final text screen.
  void Finish();
  // The signal from outside that ended the run (SIGTERM, SIGHUP, SIGINT), 0 when none did.
  int EndingSignal() const { return endingSignal_; }

 private:
  using Clock = FramePacer::Clock;
  TerminalHost(pc::Machine& machine, int inputFd, int outputFd);
  // Raw modes and the alternate screen (at the start, and again after a stop).
  bool TakeTerminal();
  void Present();
  void UpdateTitle();
  // Reads input and signals until the deadline (or until the run is asked to end).
  void WaitUntil(Clock::time_point deadline);
  void ReadInput();
  void HandleSignals();
  void UpdateSize();
  // Queues the bytes and writes what the terminal takes now, without waiting.
  void Write(const std::string& bytes);
  // Writes what is queued as far as the terminal takes it; true when nothing is left.
  bool Flush();
  // Waits for the terminal to take what is queued; gives up when it takes nothing for
  // `stall`, or after a longer limit when it reads slowly.
  void FlushWithin(Clock::duration stall);

  pc::Machine& machine_;
  int inputFd_;
  int outputFd_;
  int termiosFd_ = -1;
  int ttyFd_ = -1;        // /dev/tty when opened for a redirected stdout or stdin
  int ownOutputFd_ = -1;  // the non-blocking description of the output, when opened
  // Bytes the terminal has not taken yet: whole frames, so a terminal that does not read
  // drops frames instead of stopping the player.
  std::string pending_;
  termios rawModes_{};
  bool inputOpen_ = true;
  bool finished_ = false;
  bool noSoundDevice_ = false;
  int endingSignal_ = 0;
  std::optional<std::string> shownTitle_;  // nullopt: the terminal's own title shows
  RenderOptions options_;
  ScreenState shown_;
  KeyDecoder decoder_;
  Clock::time_point lastInput_;
  FramePacer pacer_;
};

}  // namespace host
