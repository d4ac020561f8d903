#include "host/terminal/terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/common/song_title.h"
#include "host/terminal/terminal_guard.h"
#include "pc/safe_text.h"

namespace host {

namespace {

using namespace std::chrono_literals;

// An ESC followed by nothing for this long is the Esc key, not the start of a sequence.
constexpr auto kEscapeTimeout = 30ms;
// At the end, each of the last writes (the frame under way, the final screen) waits this long
// for a terminal that takes nothing, so a signal ends the run within a second even then; one
// that reads slowly is given this long in all.
constexpr auto kFinalWriteStall = 250ms;
constexpr auto kFinalWriteLimit = 2s;

// The terminal's title is saved on its title stack (CSI 22;0t) when the screen is taken and
// put back (CSI 23;0t) when it is left.
constexpr std::string_view kEnterSequence =
    "\x1b[22;0t\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";  // alternate screen
constexpr std::string_view kLeaveSequence = "\x1b[0m\x1b[?25h\x1b[?1049l\x1b[23;0t";
// Back to the saved title, and saved again for the next song or the end.
constexpr std::string_view kRestoreTitle = "\x1b[23;0t\x1b[22;0t";

int OpenControllingTerminal() {
  return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

// A description of the terminal of its own, non-blocking, so that a terminal that does not
// read never stops the player, and the shell's own descriptor keeps its flags. -1 when the
// terminal has no name to open.
int OpenNonBlockingOutput(int terminalFd) {
  char name[PATH_MAX];
  if (ttyname_r(terminalFd, name, sizeof name) != 0) return -1;
  return open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool TerminalHasTrueColour() {
  const char* colourTerm = std::getenv("COLORTERM");
  if (colourTerm == nullptr) return false;
  std::string_view value = colourTerm;
  return value == "truecolor" || value == "24bit";
}

}  // namespace

std::optional<std::string> TerminalHost::Refusal() {
  if (const char* type = std::getenv("TERM"); type != nullptr && std::string_view(type) == "dumb") {
    return "the terminal type '" + pc::SafeForTerminal(type) +
           "' cannot place text on the screen; use --window or --render";
  }
  if (isatty(STDOUT_FILENO) && isatty(STDIN_FILENO)) return std::nullopt;
  int tty = OpenControllingTerminal();
  if (tty < 0) return "not a terminal; use --window, --render or --headless";
  close(tty);
  return std::nullopt;
}

std::unique_ptr<TerminalHost> TerminalHost::Open(pc::Machine& machine, std::string& error) {
  int outputFd = STDOUT_FILENO, inputFd = STDIN_FILENO, ttyFd = -1;
  if (!isatty(outputFd) || !isatty(inputFd)) {
    ttyFd = OpenControllingTerminal();
    if (ttyFd < 0) {
      error = "not a terminal (and no controlling terminal to open)";
      return nullptr;
    }
    if (!isatty(outputFd)) outputFd = ttyFd;
    if (!isatty(inputFd)) inputFd = ttyFd;
  }
  // Where no description of its own can be had, the shared one serves as it is.
  const int ownOutputFd = OpenNonBlockingOutput(outputFd);
  if (ownOutputFd >= 0) outputFd = ownOutputFd;
  int termiosFd = inputFd;
  if (!TerminalGuard::Take(termiosFd, outputFd, std::string(kLeaveSequence), error)) {
    if (ttyFd >= 0) close(ttyFd);
    if (ownOutputFd >= 0) close(ownOutputFd);
    return nullptr;
  }
  std::unique_ptr<TerminalHost> host(new TerminalHost(machine, inputFd, outputFd));
  host->ttyFd_ = ttyFd;
  host->ownOutputFd_ = ownOutputFd;
  host->termiosFd_ = termiosFd;
  if (termiosFd >= 0) {
    tcgetattr(termiosFd, &host->rawModes_);
    // Keys arrive byte by byte and unechoed; Ctrl-C, Ctrl-\ and Ctrl-Z are keys, not signals.
    host->rawModes_.c_iflag &=
        ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK);
    host->rawModes_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    host->rawModes_.c_cc[VMIN] = 1;
    host->rawModes_.c_cc[VTIME] = 0;
  }
  if (!host->TakeTerminal()) {
    error = std::string("cannot set the terminal's modes: ") + std::strerror(errno);
    return nullptr;  // the destructor gives the terminal back
  }
  return host;
}

bool TerminalHost::TakeTerminal() {
  // TCSANOW and a flush of the input, as TCSAFLUSH would also wait for the output to drain.
  if (termiosFd_ >= 0 && tcsetattr(termiosFd_, TCSANOW, &rawModes_) != 0) return false;
  if (termiosFd_ >= 0) tcflush(termiosFd_, TCIFLUSH);
  Write(std::string(kEnterSequence));
  shown_ = ScreenState{};  // whatever the terminal shows now, the next frame draws it all
  shownTitle_.reset();
  return true;
}

TerminalHost::TerminalHost(pc::Machine& machine, int inputFd, int outputFd)
    : machine_(machine), inputFd_(inputFd), outputFd_(outputFd) {
  options_.trueColour = TerminalHasTrueColour();
  // https://no-color.org: any non-empty value asks for no colour.
  options_.monochrome = EnvironmentSet("NO_COLOR");
  UpdateSize();
  lastInput_ = Clock::now();
  pacer_.Start(machine_);
}

TerminalHost::~TerminalHost() {
  if (!finished_) TerminalGuard::Release();
  if (ttyFd_ >= 0) close(ttyFd_);
  if (ownOutputFd_ >= 0) close(ownOutputFd_);
  if (machine_.GetHost() == this) machine_.SetHost(nullptr);
}

void TerminalHost::Finish() {
  if (finished_) return;
  finished_ = true;
  FlushWithin(kFinalWriteStall);
  TerminalGuard::Release();
  Write(FinalScreenText(machine_, options_.trueColour, options_.monochrome));
  FlushWithin(kFinalWriteStall);
}

void TerminalHost::EndFrame() {
  Present();
  WaitUntil(pacer_.Deadline());
  pacer_.Next(machine_);
}

void TerminalHost::Sleep(uint32_t milliseconds) {
  Present();
  WaitUntil(Clock::now() + std::chrono::milliseconds(milliseconds));
}

void TerminalHost::Present() {
  // A terminal still busy with the last frame skips this one.
  if (finished_ || !Flush()) return;
  options_.borderAtFrameStart = pacer_.BorderAtFrameStart();
  ScreenState next = ComposeScreen(machine_, options_);
  Write(RenderDiff(shown_, next, options_.trueColour, options_.monochrome));
  shown_ = std::move(next);
  UpdateTitle();
}

void TerminalHost::UpdateTitle() {
  std::optional<std::string> title;
  if (!machine_.SongName().empty()) title = SongTitle(machine_.SongName(), noSoundDevice_);
  if (title == shownTitle_) return;
  if (title) {
    Write("\x1b]2;" + *title + "\x07");  // OSC 2: the window title
  } else {
    Write(std::string(kRestoreTitle));
  }
  shownTitle_ = std::move(title);
}

void TerminalHost::WaitUntil(Clock::time_point deadline) {
  // At least one look at the input and the signals, even when the frame is late, so that
  // neither starves.
  for (bool first = true; !machine_.QuitRequested(); first = false) {
    Clock::time_point now = Clock::now();
    if (decoder_.Pending() && now - lastInput_ >= kEscapeTimeout) {
      for (const pc::KeyEvent& event : decoder_.Flush()) machine_.DeliverKey(event);
    }
    if (now >= deadline && !first) return;
    Clock::time_point wake = std::max(deadline, now);
    if (decoder_.Pending()) wake = std::clamp(lastInput_ + kEscapeTimeout, now, wake);
    auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(wake - now);
    timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                     static_cast<long>(wait.count() % 1'000'000'000)};
    pollfd fds[3] = {{TerminalGuard::SignalPipe(), POLLIN, 0},
                     {inputOpen_ ? inputFd_ : -1, POLLIN, 0},
                     {pending_.empty() ? -1 : outputFd_, POLLOUT, 0}};
    int ready = ppoll(fds, 3, &timeout, nullptr);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    if (fds[0].revents & POLLIN) HandleSignals();
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ReadInput();
    if (fds[2].revents & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)) Flush();
  }
}

void TerminalHost::ReadInput() {
  char bytes[256];
  ssize_t n = read(inputFd_, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    // The input has ended (or the terminal is gone): what was typed counts, then the run ends.
    inputOpen_ = false;
    for (const pc::KeyEvent& event : decoder_.Flush()) machine_.DeliverKey(event);
    machine_.RequestQuit();
    return;
  }
  lastInput_ = Clock::now();
  for (const pc::KeyEvent& event : decoder_.Feed(std::string_view(bytes, n))) {
    machine_.DeliverKey(event);
  }
}

void TerminalHost::HandleSignals() {
  unsigned char signals[16];
  ssize_t n;
  while ((n = read(TerminalGuard::SignalPipe(), signals, sizeof signals)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (signals[i] == SIGWINCH) {
        UpdateSize();
      } else if (signals[i] == SIGCONT) {
        TakeTerminal();
      } else {
        if (endingSignal_ == 0) endingSignal_ = signals[i];
        machine_.RequestQuit();
      }
    }
  }
}

void TerminalHost::UpdateSize() {
  winsize size{};
  if (ioctl(outputFd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    options_.width = size.ws_col;
    options_.height = size.ws_row;
  }
}

void TerminalHost::Write(const std::string& bytes) {
  pending_ += bytes;
  Flush();
}

bool TerminalHost::Flush() {
  size_t done = 0;
  while (done < pending_.size()) {
    ssize_t n = write(outputFd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      done = pending_.size();  // the terminal is gone: nothing more to show
      break;
    }
    done += static_cast<size_t>(n);
  }
  pending_.erase(0, done);
  return pending_.empty();
}

void TerminalHost::FlushWithin(Clock::duration stall) {
  const Clock::time_point limit = Clock::now() + kFinalWriteLimit;
  Clock::time_point deadline = std::min(Clock::now() + stall, limit);
  size_t left = pending_.size();
  while (!Flush()) {
    const Clock::time_point now = Clock::now();
    if (pending_.size() < left) {  // it reads: the wait starts again
      left = pending_.size();
      deadline = std::min(now + stall, limit);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (wait.count() <= 0) break;
    pollfd fd{outputFd_, POLLOUT, 0};
    poll(&fd, 1, static_cast<int>(wait.count()));
  }
  pending_.clear();  // given up: the terminal does not read
}

}  // namespace host
