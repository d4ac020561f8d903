// Entry point: reads this build's long options, chooses the host and runs the player.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/opl_log.h"
#include "app/program.h"
#include "entry/long_options.h"
#include "entry/option_modes.h"
#include "entry/version.h"
#include "host/audio/audio_out.h"
#include "host/headless/headless_host.h"
#include "host/render/sound_file.h"
#include "host/terminal/terminal_host.h"
#include "host/window/quit_signals.h"
#include "host/window/window_host.h"
#include "pc/machine.h"
#include "pc/output_file.h"
#include "pc/safe_text.h"
#include "render/render.h"

namespace {

// Takes the display over only at the first frame, so that what the program writes to standard
// output before its screen comes up (the start-up banner) stays on the terminal.
template <typename RealHost>
class DeferredHost final : public pc::Host {
 public:
  using Opener = std::function<std::unique_ptr<RealHost>(pc::Machine&, std::string&)>;
  DeferredHost(pc::Machine& machine, host::AudioOut& audio, bool soundOff, Opener open)
      : machine_(machine), audio_(audio), soundOff_(soundOff), open_(std::move(open)) {}
  void EndFrame() override {
    // A sound device that went away mid-song is replaced by the silent sink.
    audio_.CheckDevice();
    if (!Open()) return;
    host_->SetNoSoundDevice(!soundOff_ && audio_.Silent());
    host_->EndFrame();
  }
  void Sleep(uint32_t milliseconds) override {
    if (Open()) host_->Sleep(milliseconds);
  }
  // A display that keeps its final screen (the window) shows it until the user is done,
  // even when the run ended before its first frame.
  void Finish() {
    if constexpr (requires(RealHost & h) { h.KeepFinalScreen(); }) {
      if (!machine_.QuitRequested() && Open()) host_->KeepFinalScreen();
    }
    if (host_) host_->Finish();
  }
  const std::string& Error() const { return error_; }
  // Why standard output failed when the display came up (errno), 0 when it did not: a stream
  // that failed once writes no more, so a later flush cannot say why.
  int OutputError() const { return outputError_; }
  // The signal from outside that ended the run on the display, 0 when none did.
  int EndingSignal() const { return host_ ? host_->EndingSignal() : 0; }

 private:
  bool Open() {
    if (host_) return true;
    if (!error_.empty()) return false;
    errno = 0;
    if (!std::cout.flush() && outputError_ == 0) outputError_ = errno != 0 ? errno : EIO;
    host_ = open_(machine_, error_);
    if (!host_) {
      if (error_.empty()) error_ = "cannot open the display";
      machine_.RequestQuit();
      return false;
    }
    return true;
  }
  pc::Machine& machine_;
  host::AudioOut& audio_;
  bool soundOff_;  // silent on request (--audio=none): not a missing device
  Opener open_;
  std::unique_ptr<RealHost> host_;
  std::string error_;
  int outputError_ = 0;
};

// One line for each file named that did not play, for the shell once the screen is gone.
void PrintUnplayed(const std::vector<app::UnplayedFile>& unplayed) {
  for (const app::UnplayedFile& file : unplayed) {
    std::cerr << "quavertone: " << pc::SafeForTerminal(file.name) << ": " << file.reason << "\n";
  }
}

// How a run on a live display went.
struct LiveRun {
  int status = 0;
  std::string displayError;  // empty when the display came up
  std::string audioSummary;  // the --verbose line
  int outputError = 0;       // why standard output failed as the display came up (errno)
};

// The player on a live display; the sound stops before the display prints its last screen.
template <typename RealHost>
LiveRun RunLive(pc::Machine& machine, std::unique_ptr<host::AudioOut>& audio, bool soundOff,
                typename DeferredHost<RealHost>::Opener open,
                const std::vector<std::string>& arguments,
                const app::SongEndingPlanner& songEndings) {
  DeferredHost<RealHost> display(machine, *audio, soundOff, std::move(open));
  machine.SetHost(&display);
  std::vector<app::UnplayedFile> unplayed;
  LiveRun run;
  run.status = app::RunPlayer(machine, arguments, std::cout, songEndings, &unplayed);
  run.audioSummary = audio->Summary();
  audio.reset();
  display.Finish();
  run.displayError = display.Error();
  run.outputError = display.OutputError();
  machine.SetHost(nullptr);
  PrintUnplayed(unplayed);
  // Ended from outside: the shell's convention, once the display is put back.
  if (int signal = display.EndingSignal(); signal != 0) run.status = 128 + signal;
  return run;
}

// "60:F1,120:Esc" -> presses at those frames.
bool ScriptKeys(host::HeadlessHost& host, const std::string& script, std::string& error) {
  std::stringstream in(script);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item.empty()) continue;
    size_t colon = item.find(':');
    uint16_t code = 0;
    uint64_t frame = 0;
    if (colon != std::string::npos && colon > 0) {
      // Digits only: a sign or a fraction is not a frame number.
      const char* end = item.data() + colon;
      auto [ptr, ec] = std::from_chars(item.data(), end, frame);
      if (ec == std::errc() && ptr == end && frame <= entry::kLastKeyFrame) {
        const std::string key = item.substr(colon + 1);
        code = host::KeyCodeByName(key);
        if (code == 0) {
          error = "--keys: unknown key '" + pc::SafeForTerminal(key) + "' in '" +
                  pc::SafeForTerminal(item) + "' (keys: " + host::KeyNameList() + ")";
          return false;
        }
      }
    }
    if (code == 0) {
      error = "--keys: cannot read '" + pc::SafeForTerminal(item) +
              "' (FRAME:KEY, FRAME from 0 to " + std::to_string(entry::kLastKeyFrame) + ")";
      return false;
    }
    host.PressAt(frame, code);
  }
  return true;
}

// The player writes its start-up banner to standard output: a full disk or a closed pipe there
// is a failure with a message, as for the other outputs.
// knownError is the reason of a failure seen before (errno), 0 when none was.
int WithStandardOutputChecked(int status, int knownError = 0) {
  errno = 0;
  if (std::cout.flush()) return status;
  const int reason = knownError != 0 ? knownError : errno;
  std::cerr << "quavertone: cannot write to standard output: "
            << (reason != 0 ? std::strerror(reason) : "write error") << "\n";
  return status != 0 ? status : 1;
}

int RunInteractive(const entry::LongOptions& options, const app::SongEndingPlanner& songEndings) {
  pc::MachineConfig config;
  config.oplPort = options.oplPort;
  pc::Machine machine(config);

  entry::HostKind kind = options.host;
  if (kind == entry::HostKind::kAuto || kind == entry::HostKind::kTerminal) {
    if (std::optional<std::string> refusal = host::TerminalHost::Refusal()) {
      std::cerr << "quavertone: " << *refusal << "\n";
      return 2;
    }
    kind = entry::HostKind::kTerminal;
  }

  if (kind == entry::HostKind::kHeadless) {
    host::HeadlessHost headless(machine);
    std::string error;
    if (!ScriptKeys(headless, options.keys, error)) {
      std::cerr << "quavertone: " << error << "\n";
      return 2;
    }
    // The screen's file is claimed before the run, so an existing one is refused at once.
    std::unique_ptr<pc::OutputFile> screenFile;
    std::string writeError;
    auto screenFailed = [&options, &writeError] {
      std::cerr << "quavertone: cannot write the screen to '"
                << pc::SafeForTerminal(*options.screenOut) << "': " << writeError << "\n";
    };
    if (options.screenOut) {
      pc::RemoveTemporariesOnSignals();
      screenFile = pc::OutputFile::Create(*options.screenOut, options.force, writeError);
      if (!screenFile) return screenFailed(), 1;
    }
    std::vector<app::UnplayedFile> unplayed;
    int status = app::RunPlayer(machine, options.arguments, std::cout, songEndings, &unplayed);
    PrintUnplayed(unplayed);
    status = WithStandardOutputChecked(status);
    if (screenFile) {
      const std::string snapshot = host::TextSnapshot(machine);
      if (!screenFile->Write(snapshot.data(), snapshot.size(), writeError) ||
          !screenFile->Commit(writeError)) {
        screenFailed();
        return status != 0 ? status : 1;
      }
    }
    return status;
  }

  // The window takes the quit signals itself; SDL, started for the sound first, must not.
  if (kind == entry::HostKind::kWindow) host::QuitSignals::KeepFromSdl();
  std::string note;
  std::unique_ptr<host::AudioOut> audio = host::AudioOut::Open(
      machine, {.disabled = options.audioOff, .bufferMs = options.bufferMs}, note);
  if (options.audioOff) note.clear();
  // The window's note waits for the window: one that cannot open plays nothing, and its error
  // is then the only line.
  if (!note.empty() && kind != entry::HostKind::kWindow) std::cerr << note << "\n";

  host::WindowOptions window{.fullscreen = options.fullscreen};
  auto openWindow = [&window, &note](pc::Machine& m, std::string& error) {
    std::unique_ptr<host::WindowHost> opened = host::WindowHost::Open(m, error, window);
    if (opened && !note.empty()) std::cerr << note << "\n";
    return opened;
  };
  const LiveRun run =
      kind == entry::HostKind::kWindow
          ? RunLive<host::WindowHost>(machine, audio, options.audioOff, openWindow,
                                      options.arguments, songEndings)
          : RunLive<host::TerminalHost>(machine, audio, options.audioOff, host::TerminalHost::Open,
                                        options.arguments, songEndings);
  if (options.verbose) std::cerr << "quavertone: " << run.audioSummary << "\n";
  if (!run.displayError.empty()) {
    std::cerr << "quavertone: " << run.displayError << "\n";
    return run.status != 0 ? run.status : 1;
  }
  return WithStandardOutputChecked(run.status, run.outputError);
}

// Text for standard output; a full disk or a closed pipe there is a failure with a message.
int PrintToStandardOutput(const std::string& text) {
  errno = 0;
  std::cout << text << std::flush;
  if (std::cout) return 0;
  std::cerr << "quavertone: cannot write to standard output: "
            << (errno != 0 ? std::strerror(errno) : "write error") << "\n";
  return 1;
}

// A standard stream that was closed (2>&-) would give its number to the next file the program
// opens, and progress or error lines would be written into that file: /dev/null takes it.
void OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// The modes that take exactly one song say which way the line missed.
const char* OneSongRefusal(const std::string& mode, const std::vector<std::string>& songs) {
  if (songs.size() == 1) return nullptr;
  if (mode == "--opl-log") {
    return songs.empty() ? "--opl-log needs a song (--opl-log=FILE SONG)"
                         : "--opl-log takes one song";
  }
  return songs.empty() ? "--render needs a song (--render=OUT SONG)"
                       : "--render takes one song (use --render-dir for several)";
}

int Run(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  entry::LongOptionsResult parsed = entry::ParseLongOptions(words);
  if (!parsed.error.empty()) {
    std::cerr << "quavertone: " << pc::SafeForTerminal(parsed.error) << " (see --help)\n";
    return 2;
  }
  const entry::LongOptions& options = parsed.options;
  if (const std::string refused = entry::RefusedOption(options); !refused.empty()) {
    std::cerr << "quavertone: " << refused << "\n";
    return 2;
  }
  if (options.help) return PrintToStandardOutput(entry::LongOptionsHelp());
  if (options.version)
    return PrintToStandardOutput("quavertone " + std::string(entry::kVersion) + "\n");
  const bool writesFiles = options.oplLog || options.info || options.render || options.renderDir;
  // A signal that ends the process removes the half-written files first.
  if (writesFiles) pc::RemoveTemporariesOnSignals();
  if (options.oplLog) {
    if (const char* wrong = OneSongRefusal("--opl-log", options.arguments)) {
      std::cerr << "quavertone: " << wrong << "\n";
      return 2;
    }
    app::OplLogRequest request;
    request.songPath = options.arguments[0];
    request.outPath = *options.oplLog;
    request.force = options.force;
    request.ticks = options.ticks;
    request.status = options.status;
    request.fadeAtTick = options.fadeAt;
    request.oplPort = options.oplPort;
    return app::RunOplLog(request, std::cerr);
  }
  render::RenderSettings settings;
  settings.rate = options.rate;
  settings.channels = options.channels;
  settings.loops = options.loops;
  settings.fade = !options.noFade;
  if (options.seconds) settings.maxSeconds = *options.seconds;
  if (options.info) {
    if (options.arguments.empty()) {
      std::cerr << "quavertone: --info needs songs or masks\n";
      return 2;
    }
    return render::RunInfo({options.arguments, options.infoJson}, std::cout, std::cerr);
  }
  if (options.render) {
    if (const char* wrong = OneSongRefusal("--render", options.arguments)) {
      std::cerr << "quavertone: " << wrong << "\n";
      return 2;
    }
    render::RenderRequest request;
    request.songPath = options.arguments[0];
    request.outPath = *options.render;
    request.settings = settings;
    if (options.formatGiven) request.format = options.format;
    request.force = options.force;
    request.quiet = options.quiet;
    return render::RunRender(request, host::OpenSoundFile, std::cerr);
  }
  if (options.renderDir) {
    if (options.arguments.empty()) {
      std::cerr << "quavertone: --render-dir needs songs or masks\n";
      return 2;
    }
    render::RenderDirRequest request;
    request.outDir = *options.renderDir;
    request.masks = options.arguments;
    request.format = options.format;
    request.force = options.force;
    request.settings = settings;
    request.quiet = options.quiet;
    request.jobs = options.jobs;
    return render::RunRenderDir(request, host::OpenSoundFile, std::cerr);
  }
  // With --loops or --seconds each song in the player ends by itself; without, at a key.
  app::SongEndingPlanner songEndings;
  if (options.loopsGiven || options.seconds) {
    songEndings = app::RenderLikeEndings(settings, options.loopsGiven);
  }
  return RunInteractive(options, songEndings);
}

// The final close of standard output, where a file system that reports late (NFS, a quota)
// says that a write failed. Every mode has flushed and checked what it wrote by then.
int WithStandardOutputClosed(int status) {
  std::cout.flush();
  std::fflush(stdout);
  if (close(STDOUT_FILENO) == 0 || errno == EBADF || errno == EINTR) return status;
  std::cerr << "quavertone: cannot write to standard output: " << std::strerror(errno) << "\n";
  return status != 0 ? status : 1;
}

}  // namespace

int main(int argc, char** argv) {
  OpenClosedStandardStreams();
  // Out of memory (a limit on the process's size): a message and a failure, and the files
  // under way are removed as their owners go.
  try {
    return WithStandardOutputClosed(Run(argc, argv));
  } catch (const std::bad_alloc&) {
    std::cerr << "quavertone: out of memory\n";
    return 1;
  }
}
