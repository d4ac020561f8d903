#include "pc/runtime.h"

namespace pc {

void Runtime::RunExitChain() {
  while (exitSlot_) {
    ExitHandler handler = std::move(exitSlot_);
    exitSlot_ = nullptr;
    try {
      handler();
    } catch (const ProgramHalt& halt) {
      exitCode_ = halt.exitCode;
    } catch (const QuitRequest&) {
      // The user left while a handler waited; the remaining handlers still run.
    }
  }
}

}  // namespace pc
