#include "safety/runtime_error.h"

#include <string>

#include "console/boxed_window.h"
#include "console/colours.h"

namespace safety {

namespace {

using namespace console::colours;

// The rising sweep: 101 tones of 3 ms, 1000 Hz to 2000 Hz.
constexpr uint32_t kSweepFirstStep = 100;
constexpr uint32_t kSweepLastStep = 200;
constexpr uint32_t kSweepHzPerStep = 10;
constexpr uint32_t kSweepToneMilliseconds = 3;

}  // namespace

RuntimeErrorScreen::RuntimeErrorScreen(console::Console& console, pc::Runtime& runtime)
    : console_(console), runtime_(runtime) {}

void RuntimeErrorScreen::Install() {
  savedExitHandler_ = std::move(runtime_.ExitSlot());
  runtime_.ExitSlot() = [this] { RuntimeErrorExit(); };
}

void RuntimeErrorScreen::SetStopSong(std::function<void()> stopSong) {
  stopSong_ = std::move(stopSong);
}

// The address shown is the pc::ErrorAddress that the failing place handed to pc::RunError:
// one of the fixed pairs of safety/error_sites.h, so a report names the same place in every
// build instead of a code address that moves with each compile.
void RuntimeErrorScreen::RuntimeErrorExit() {
  std::optional<pc::ErrorAddress> where = runtime_.ErrorAt();
  uint16_t number = runtime_.ExitCode();
  // The bookkeeping comes first, so that a quit while the window waits still leaves the chain
  // and the process status right.
  runtime_.ErrorAt().reset();
  runtime_.ExitCode() = 0;
  runtime_.ExitSlot() = std::move(savedExitHandler_);
  savedExitHandler_ = nullptr;
  if (!where || number == 0) return;
  // A run-time error is a failure: the process ends with the error number, although the
  // exit code that the run-time library sees is 0.
  runtime_.ProcessStatus() = number;
  // The replay tick must not outlive the program, nor play on under the window.
  if (stopSong_) stopSong_();
  ShowRuntimeError(RuntimeErrorText(number), *where);
}

void RuntimeErrorScreen::ShowRuntimeError(const std::string& message, pc::ErrorAddress where) {
  for (uint32_t i = kSweepFirstStep; i <= kSweepLastStep; ++i) {
    console_.Sound(kSweepHzPerStep * i);
    console_.Delay(kSweepToneMilliseconds);
  }
  console_.NoSound();

  console::DrawErrorWindow(console_, " RUNTIME ERROR ");

  const int length = static_cast<int>(message.size());
  console_.GotoXY((80 - (length + 10)) / 2, console::kErrorMessageRow);
  console_.TextBackground(kLightGrey);
  console_.TextColor(kYellow);
  console_.Write(message + " (" + HexWord(where.segment) + ":" + HexWord(where.offset) + ")");

  console_.TextBackground(kBlack);
  // The wait is for a key in the buffer, not for a new one: a key typed before the error
  // ends it at once, and the key that ends it stays in the buffer.
  pc::Machine& machine = console_.Machine();
  while (!console_.KeyPressed()) machine.WaitRetrace();
  console_.ClrScr();
}

}  // namespace safety
