#include "render/render.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/output_file.h"
#include "render/song_file.h"
#include "render/song_masks.h"
#include "render/song_render.h"
#include "render/vgm_render.h"

namespace render {

namespace {

using pc::FileFormat;

// A line on stderr rewritten in place while a batch renders: "[12/120] name  45 %  0:12
// ETA 0:30", the place in the batch left out for a single render.
class ProgressLine {
 public:
  explicit ProgressLine(std::ostream& err) : err_(err) {}
  // eta < 0: not known yet (nothing is done).
  void Show(size_t index, size_t count, const std::string& name, int percent, double elapsed,
            double eta) {
    std::ostringstream line;
    line << '\r';
    if (count > 1) line << '[' << index + 1 << '/' << count << "] ";
    line << name << "  " << std::setw(3) << percent << " %  " << DurationText(elapsed) << "  ETA "
         << (eta < 0 ? std::string("-:--") : DurationText(eta));
    std::string text = line.str();
    // A shorter line leaves no tail of the longer one before it.
    const size_t width = text.size();
    if (width < width_) text += std::string(width_ - width, ' ');
    if (text == shown_) return;
    shown_ = text;
    err_ << text << std::flush;
    width_ = std::max(width_, width);
  }
  void Clear() {
    if (width_ > 0) err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
    width_ = 0;
    shown_.clear();
  }

 private:
  std::ostream& err_;
  std::string shown_;
  size_t width_ = 0;
};

// How far one render has come, readable from another thread.
struct RenderProgress {
  std::atomic<uint64_t> done{0};
  std::atomic<uint64_t> total{0};
  std::atomic<uint64_t> length{0};  // the samples written, once the file is whole
};

// What a batch came to, for its summary.
struct BatchResult {
  bool allOk = true;
  size_t written = 0;
  uint64_t samples = 0;  // of all the files written
};

struct OneRender {
  std::string songPath;
  std::string outPath;  // "-": stdout
  FileFormat format = pc::kDefaultFormat;
  const RenderSettings* settings = nullptr;
  const pc::SoundSinkOpener* openSink = nullptr;
  bool force = false;
  bool quiet = false;
};

std::string Stem(const std::string& path) {
  return std::filesystem::path(path).stem().string();
}

// Writes all of bytes to standard output; false with the system's reason.
bool WriteStandardOutput(const std::vector<uint8_t>& bytes, std::string& error) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
      std::fflush(stdout) == 0) {
    return true;
  }
  error = std::strerror(errno != 0 ? errno : EIO);
  return false;
}

// The song's passes with their loop as a VGM file, into file (nullptr: standard output).
// endSample and ending say how long it is and how it ends.
bool WriteVgm(const replayer::SongImage& image, const SongWalk& walk,
              const RenderSettings& settings, const std::string& title, pc::OutputFile* file,
              RenderProgress& progress, uint64_t& endSample, RenderEnding& ending,
              std::string& error) {
  const VgmRender render = MakeVgmRender(image, walk, settings, title);
  progress.total = render.song.endSample;
  const std::vector<uint8_t> bytes = BuildVgm(render.song);
  progress.done = render.song.endSample;
  endSample = render.song.endSample;
  ending = render.ending;
  if (!file) return WriteStandardOutput(bytes, error);
  return file->Write(bytes.data(), bytes.size(), error) && file->Commit(error);
}

// The samples of the plan through the sink that the job's opener makes on file (nullptr: WAV
// on standard output).
bool WriteAudio(const replayer::SongImage& image, const SongWalk& walk, const OneRender& job,
                const std::string& title, pc::OutputFile* file, RenderProgress& progress,
                uint64_t& endSample, RenderEnding& ending, std::string& error) {
  const RenderPlan plan = PlanRender(walk, *job.settings);
  progress.total = plan.endSample;
  endSample = plan.endSample;
  ending = plan.ending;
  pc::SoundFileTarget target;
  target.fd = file ? file->Fd() : -1;
  target.title = title;
  target.format = job.format;
  target.rate = job.settings->rate;
  target.channels = job.settings->channels;
  target.nativeSamples = plan.endSample;
  std::unique_ptr<pc::SoundSink> writer = (*job.openSink)(target, error);
  if (!writer) return false;
  uint64_t done = 0;
  const bool written = RenderSong(image, plan, [&](const int16_t* samples, size_t count) {
    done += count;
    progress.done = done;
    return writer->Write(samples, count);
  });
  bool finished = writer->Finish(error);
  writer.reset();
  if (written && finished && file) finished = file->Commit(error);
  return written && finished;
}

// Renders one song; every line it has to say goes to log. The file gets its final name only
// when it is whole.
bool RenderOne(const OneRender& job, std::ostream& log, RenderProgress& progress) {
  const std::string shownSong = PrintableName(job.songPath);
  const std::string shownOut = PrintableName(job.outPath);
  std::string error;
  std::optional<replayer::SongImage> image = ReadSong(job.songPath, error);
  if (!image) {
    log << "quavertone: " << shownSong << ": " << error << "\n";
    return false;
  }
  std::unique_ptr<pc::OutputFile> file;
  if (job.outPath != "-") {
    file = pc::OutputFile::Create(job.outPath, job.force, error);
    if (!file) {
      log << "quavertone: " << shownOut << ": " << error << "\n";
      return false;
    }
  }
  const SongWalk walk = WalkSong(*image, WalkTicksFor(job.settings->maxSeconds));
  // Standard input has no name to give as the title.
  const bool fromStdin = job.songPath == "-" || job.songPath == "/dev/stdin";
  const std::string title = fromStdin ? std::string() : Stem(job.songPath);
  uint64_t endSample = 0;
  RenderEnding ending = RenderEnding::kCap;
  const bool written =
      pc::FormatRow(job.format).content == pc::SoundContent::kRegisterWrites
          ? WriteVgm(*image, walk, *job.settings, title, file.get(), progress, endSample, ending,
                     error)
          : WriteAudio(*image, walk, job, title, file.get(), progress, endSample, ending, error);
  if (!written) {
    // The temporary file goes with `file`; the final name was never touched.
    log << "quavertone: cannot write " << shownOut << ": "
        << (error.empty() ? "write failed" : error) << "\n";
    return false;
  }
  progress.length = endSample;
  if (ending == RenderEnding::kNoRepeat) {
    log << "quavertone: " << shownSong << ": the replay never comes round to the same state in "
        << kMostVgmPasses << " passes, so the file holds one pass and no loop\n";
  }
  if (!job.quiet) {
    log << "quavertone: " << shownSong << " -> " << shownOut << ": "
        << DurationText(SamplesToSeconds(endSample)) << ", " << EndingText(ending) << "\n";
  }
  return true;
}

bool ProgressWanted(ProgressBar progress, bool quiet, const std::ostream& err) {
  if (quiet) return false;
  if (progress != ProgressBar::kAuto) return progress == ProgressBar::kOn;
  return &err == &std::cerr && pc::dos::IsTerminal(2);
}

// The jobs of a batch in input order, each with the name it writes. Names that two songs
// would share get "-2", "-3" ... before the extension, and a line on err says so.
std::vector<OneRender> PlanOutputs(const std::vector<std::string>& songs,
                                   const RenderDirRequest& request, FileFormat format,
                                   const pc::SoundSinkOpener& openSink, std::ostream& err) {
  std::vector<OneRender> jobs;
  std::set<std::string> renderedSongs;  // a song named twice is rendered once
  std::map<std::string, std::string> takenBy;
  for (const std::string& song : songs) {
    if (!renderedSongs.insert(song).second) continue;
    const std::filesystem::path folder(request.outDir);
    // Standard input given as "-" is named as /dev/stdin is, not "-" (a name read as an option).
    const std::string stem = song == "-" ? "stdin" : Stem(song);
    std::string out = (folder / (stem + pc::FormatRow(format).extension)).string();
    const std::string wanted = out;
    for (int n = 2; takenBy.count(out) != 0; ++n) {
      out = (folder / (stem + "-" + std::to_string(n) + pc::FormatRow(format).extension)).string();
    }
    if (out != wanted) {
      err << "quavertone: " << PrintableName(song) << " goes to " << PrintableName(out) << ": "
          << PrintableName(wanted) << " is " << PrintableName(takenBy[wanted]) << "\n";
    }
    takenBy[out] = song;
    OneRender job;
    job.songPath = song;
    job.outPath = out;
    job.format = format;
    job.settings = &request.settings;
    job.openSink = &openSink;
    job.force = request.force;
    job.quiet = request.quiet;
    jobs.push_back(job);
  }
  return jobs;
}

// The share of the batch done, counting each song alike: a finished one whole, a running
// one by its samples.
double BatchShare(const std::vector<uint64_t>& done, const std::vector<uint64_t>& total,
                  const std::vector<bool>& finished) {
  double sum = 0;
  for (size_t i = 0; i < finished.size(); ++i) {
    if (finished[i]) {
      sum += 1;
    } else if (total[i] > 0) {
      sum += static_cast<double>(std::min(done[i], total[i])) / static_cast<double>(total[i]);
    }
  }
  return finished.empty() ? 1 : sum / static_cast<double>(finished.size());
}

// Runs the jobs on `threads` threads; the main thread prints each job's lines in input order
// as soon as it and all before it are done, with the progress line of the first one still
// running.
BatchResult RunJobs(const std::vector<OneRender>& jobs, unsigned threads, bool progress,
                    std::ostream& err) {
  struct Slot {
    RenderProgress progress;
    std::string log;
    bool ok = false;
    bool finished = false;  // guarded by `guard`
  };
  std::vector<Slot> slots(jobs.size());
  std::mutex guard;
  std::condition_variable changed;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < jobs.size(); i = next++) {
      std::ostringstream log;
      const bool ok = RenderOne(jobs[i], log, slots[i].progress);
      std::lock_guard<std::mutex> lock(guard);
      slots[i].log = log.str();
      slots[i].ok = ok;
      slots[i].finished = true;
      changed.notify_all();
    }
  };
  std::vector<std::thread> workers;
  const size_t count = std::min<size_t>(std::max(threads, 1u), jobs.size());
  for (size_t t = 0; t < count; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error& failure) {
      // Out of threads (a process limit): the batch goes on with those it has, or here.
      err << "quavertone: cannot start a render thread: " << failure.code().message() << "; "
          << (workers.empty() ? std::string("rendering on the main thread")
                              : "going on with " + std::to_string(workers.size()))
          << "\n";
      break;
    }
  }
  if (workers.empty()) work();

  const auto start = std::chrono::steady_clock::now();
  ProgressLine line(err);
  // Under `guard`: how far each song has come, and the line for the first one not yet shown.
  auto show = [&](size_t i) {
    std::vector<uint64_t> done(slots.size()), total(slots.size());
    std::vector<bool> finished(slots.size());
    for (size_t j = 0; j < slots.size(); ++j) {
      done[j] = slots[j].progress.done;
      total[j] = slots[j].progress.total;
      finished[j] = slots[j].finished;
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double share = BatchShare(done, total, finished);
    const double eta = share > 0 ? elapsed * (1 - share) / share : -1;
    line.Show(i, jobs.size(), PrintableName(jobs[i].songPath), ProgressPercent(done[i], total[i]),
              elapsed, eta);
  };
  BatchResult result;
  for (size_t i = 0; i < jobs.size(); ++i) {
    std::unique_lock<std::mutex> lock(guard);
    // The progress line is redrawn a few times a second; without it the wait sleeps until a
    // job is done.
    while (!slots[i].finished) {
      if (progress) {
        show(i);
        changed.wait_for(lock, std::chrono::milliseconds(200));
      } else {
        changed.wait(lock);
      }
    }
    if (progress) {
      if (slots[i].ok) show(i);
      line.Clear();
    }
    lock.unlock();
    err << slots[i].log << std::flush;
    result.allOk = result.allOk && slots[i].ok;
    if (slots[i].ok) {
      ++result.written;
      result.samples += slots[i].progress.length;
    }
  }
  for (std::thread& worker : workers) worker.join();
  return result;
}

std::string FolderError(const std::string& folder, const std::error_code& made) {
  if (made) return made.message();
  return pc::dos::Exists(folder) ? "not a directory" : "cannot be made";
}

// A --format that the output cannot take, said in words; empty when it can. Standard output
// takes only the formats that stream (the others need a file to seek in); a name's own
// extension decides, so a --format that says otherwise would be ignored.
std::string FormatRefused(const RenderRequest& request) {
  if (!request.format) return std::string();
  const std::optional<FileFormat> asked = pc::FormatForName(*request.format);
  if (!asked) return std::string();  // the option's parser has refused it already
  if (request.outPath == "-") {
    if (pc::FormatRow(*asked).streams) return std::string();
    return "--render=- writes " + pc::StreamingTypeNames() + ", not " + *request.format;
  }
  const std::optional<FileFormat> byName = pc::FormatForPath(request.outPath);
  if (!byName || *byName == *asked) return std::string();
  return PrintableName(request.outPath) + " names a " + pc::FormatRow(*byName).typeName +
         " file, but --format says " + *request.format;
}

// A length so short that the file would hold no sample: no decoder opens an audio file without
// one, so such a line is refused before anything is written. Empty when there is a sample.
std::string NoSamplesRefused(const RenderSettings& settings) {
  if (pc::FramesAtRate(SecondsToSamples(settings.maxSeconds), settings.rate) > 0) {
    return std::string();
  }
  std::ostringstream text;
  text << "--seconds=" << settings.maxSeconds << " is shorter than one sample at "
       << settings.rate.value_or(pc::kSampleRateHz) << " Hz: the file would hold no sound";
  return text.str();
}

}  // namespace

std::optional<FileFormat> FormatToWrite(const std::string& outPath,
                                        const std::optional<std::string>& format) {
  const std::optional<FileFormat> asked = format ? pc::FormatForName(*format) : std::nullopt;
  if (outPath == "-") return asked ? asked : pc::kPipeFormat;
  const std::optional<FileFormat> byName = pc::FormatForPath(outPath);
  return byName ? byName : asked;
}

std::string DurationText(double seconds, bool withHours) {
  const uint64_t whole = static_cast<uint64_t>(std::llround(std::max(seconds, 0.0)));
  const uint64_t hours = whole / 3600, minutes = whole / 60 % 60, rest = whole % 60;
  char text[32];
  if (withHours || hours > 0) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(hours),
                  static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(rest));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(minutes),
                  static_cast<unsigned long long>(rest));
  }
  return text;
}

int ProgressPercent(uint64_t done, uint64_t total) {
  if (total == 0) return 0;  // the job has not planned its render yet
  return static_cast<int>(std::min(done, total) * 100 / total);
}

int RunRender(const RenderRequest& request, const pc::SoundSinkOpener& openSink,
              std::ostream& err) {
  for (const std::string& refused : {FormatRefused(request), NoSamplesRefused(request.settings)}) {
    if (refused.empty()) continue;
    err << "quavertone: " << refused << "\n";
    return 2;
  }
  const std::optional<FileFormat> format = FormatToWrite(request.outPath, request.format);
  if (!format) {
    err << "quavertone: " << PrintableName(request.outPath) << ": the name must end in "
        << pc::FormatExtensions()
        << ", or --format must say which (or the name is - for standard output)\n";
    return 2;
  }
  const bool toStdout = request.outPath == "-";
  if (toStdout && pc::dos::IsTerminal(1)) {
    err << "quavertone: --render=- writes binary data to standard output, which is a terminal;"
           " send it to a pipe or a file, not a terminal\n";
    return 2;
  }
  OneRender job;
  job.songPath = request.songPath;
  job.outPath = request.outPath;
  job.format = *format;
  job.settings = &request.settings;
  job.openSink = &openSink;
  job.force = request.force;
  job.quiet = request.quiet;
  const bool progress = ProgressWanted(request.progress, request.quiet, err);
  return RunJobs({job}, 1, progress, err).allOk ? 0 : 1;
}

int RunRenderDir(const RenderDirRequest& request, const pc::SoundSinkOpener& openSink,
                 std::ostream& err) {
  std::optional<FileFormat> format = pc::FormatForName(request.format);
  if (!format) {
    err << "quavertone: the format is " << pc::FormatNames() << "\n";
    return 2;
  }
  if (const std::string refused = NoSamplesRefused(request.settings); !refused.empty()) {
    err << "quavertone: " << refused << "\n";
    return 2;
  }
  bool failed = false;
  std::vector<std::string> songs;
  for (const std::string& mask : request.masks) {
    const std::vector<std::string> matches = ExpandMask(mask);
    if (matches.empty()) {
      err << "quavertone: no song matches " << PrintableName(mask) << "\n";
      failed = true;
    }
    songs.insert(songs.end(), matches.begin(), matches.end());
  }
  if (request.masks.empty()) err << "quavertone: no songs named\n";
  if (songs.empty()) return 1;  // nothing to write: no folder either

  std::error_code made;
  std::filesystem::create_directories(request.outDir, made);
  if (made || !pc::dos::IsDirectory(request.outDir)) {
    err << "quavertone: " << PrintableName(request.outDir) << ": "
        << FolderError(request.outDir, made) << "\n";
    return 1;
  }
  const std::vector<OneRender> jobs = PlanOutputs(songs, request, *format, openSink, err);
  const unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
  const unsigned threads = std::min(request.jobs == 0 ? cores : request.jobs, kMostJobs);
  const bool progress = ProgressWanted(request.progress, request.quiet, err);
  const auto start = std::chrono::steady_clock::now();
  const BatchResult batch = RunJobs(jobs, threads, progress, err);
  if (!batch.allOk) failed = true;
  if (!request.quiet) {
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    err << "quavertone: " << batch.written << " of " << jobs.size() << " songs written to "
        << PrintableName(request.outDir) << ", "
        << DurationText(SamplesToSeconds(batch.samples), true) << " of sound in "
        << DurationText(wall) << "\n";
  }
  return failed ? 1 : 0;
}

}  // namespace render
