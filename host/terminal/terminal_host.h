#pragma once
// The live host in a terminal: the virtual PC's screen in the alternate screen of the
// terminal, its keyboard from the terminal's bytes, 70 frames a second of real time.
//
// The terminal is put back as it was on every way out: Finish, the destructor, exit(), an
// uncaught exception, SIGTERM/SIGHUP/SIGINT from outside (they end the run through
// Machine::RequestQuit) and the fatal signals (restored from the handler, then re-raised).
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "host/common/frame_pacer.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/screen_render.h"
#include "pc/machine.h"

namespace host {

class TerminalHost final : public pc::Host {
 public:
  // Takes over the terminal on stdout (input from stdin). Null with a reason when stdout is
  // not a terminal or the terminal cannot be set up.
  static std::unique_ptr<TerminalHost> Open(pc::Machine& machine, std::string& error);
  ~TerminalHost() override;  // restores the terminal if Finish was not called
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  void EndFrame() override;
  void Sleep(uint32_t milliseconds) override;
  // Leaves the alternate screen, restores the terminal and prints the final text screen.
  void Finish();

 private:
  using Clock = FramePacer::Clock;
  TerminalHost(pc::Machine& machine, int inputFd, int outputFd);
  // Raw modes and the alternate screen (at the start, and again after a stop).
  bool TakeTerminal();
  void Present();
  // Reads input and signals until the deadline (or until the run is asked to end).
  void WaitUntil(Clock::time_point deadline);
  void ReadInput();
  void HandleSignals();
  void UpdateSize();
  void Write(const std::string& bytes);

  pc::Machine& machine_;
  int inputFd_;
  int outputFd_;
  int termiosFd_ = -1;
  termios rawModes_{};
  bool inputOpen_ = true;
  bool finished_ = false;
  RenderOptions options_;
  ScreenState shown_;
  KeyDecoder decoder_;
  Clock::time_point lastInput_;
  FramePacer pacer_;
};

}  // namespace host
