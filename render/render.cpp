#include "render/render.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <set>
#include <sstream>

#include "pc/dos.h"
#include "render/song_file.h"
#include "render/song_render.h"
#include "render/vgm_render.h"

namespace render {

namespace {

using pc::FileFormat;

// A line on stderr rewritten in place while a file renders: name, percent, elapsed seconds.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, std::string name) : err_(err), name_(std::move(name)) {}
  void Show(uint64_t done, uint64_t total) {
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    if (percent == shown_) return;
    shown_ = percent;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::ostringstream line;
    line << '\r' << name_ << "  " << std::setw(3) << percent << "%  " << std::fixed
         << std::setprecision(1) << elapsed << " s";
    err_ << line.str() << std::flush;
    width_ = std::max(width_, line.str().size());
  }
  void Clear() {
    if (width_ > 0) err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
  }

 private:
  std::ostream& err_;
  std::string name_;
  int shown_ = -1;
  size_t width_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

std::string Stem(const std::string& path) {
  return std::filesystem::path(path).stem().string();
}

// The song's first pass as a VGM file ("-": standard output, which must not be a terminal).
bool RenderVgm(const std::string& songPath, const replayer::SongImage& image, const SongWalk& walk,
               const std::string& outPath, const RenderSettings& settings, std::ostream& err) {
  const std::string shownOut = PrintableName(outPath);
  const bool toStdout = outPath == "-";
  if (toStdout && isatty(STDOUT_FILENO) == 1) {
    err << "quavertone: a VGM file is binary: send it to a file or a pipe, not a terminal\n";
    return false;
  }
  const VgmRender render = MakeVgmRender(image, walk, settings, Stem(songPath));
  const std::vector<uint8_t> bytes = BuildVgm(render.song);
  const auto size = static_cast<std::streamsize>(bytes.size());
  bool written;
  if (toStdout) {
    std::cout.write(reinterpret_cast<const char*>(bytes.data()), size).flush();
    written = static_cast<bool>(std::cout);
  } else {
    std::ofstream file(outPath, std::ios::binary | std::ios::trunc);
    written = file && file.write(reinterpret_cast<const char*>(bytes.data()), size) && file.flush();
    file.close();
    written = written && !file.fail();
    // A cut-short file would pass for a whole song.
    std::error_code ignored;
    if (!written) std::filesystem::remove(outPath, ignored);
  }
  if (!written) {
    err << "quavertone: cannot write " << shownOut << ": write failed\n";
    return false;
  }
  err << "quavertone: " << PrintableName(songPath) << " -> " << shownOut << ": " << std::fixed
      << std::setprecision(2) << SamplesToSeconds(render.song.endSample) << " s, "
      << EndingText(render.ending) << "\n";
  return true;
}

bool RenderOne(const std::string& songPath, const std::string& outPath, FileFormat format,
               const RenderSettings& settings, const pc::SoundSinkOpener& openSink,
               std::ostream& err, bool progress) {
  const std::string shownSong = PrintableName(songPath);
  const std::string shownOut = PrintableName(outPath);
  std::string error;
  std::optional<replayer::SongImage> image = ReadSong(songPath, error);
  if (!image) {
    err << "quavertone: " << shownSong << ": " << error << "\n";
    return false;
  }
  const SongWalk walk = WalkSong(*image, WalkTicksFor(settings.maxSeconds));
  if (format == FileFormat::kVgm) return RenderVgm(songPath, *image, walk, outPath, settings, err);
  const RenderPlan plan = PlanRender(walk, settings);

  pc::SoundFileTarget target;
  target.path = outPath;
  target.format = format;
  target.rate = settings.rate;
  target.channels = settings.channels;
  target.nativeSamples = plan.endSample;
  std::unique_ptr<pc::SoundSink> writer = openSink(target, error);
  if (!writer) {
    err << "quavertone: cannot write " << shownOut << ": " << error << "\n";
    return false;
  }
  ProgressLine line(err, shownSong);
  uint64_t done = 0;
  const bool written = RenderSong(*image, plan, [&](const int16_t* samples, size_t count) {
    done += count;
    if (progress) line.Show(done, plan.endSample);
    return writer->Write(samples, count);
  });
  const bool finished = writer->Finish(error);
  if (progress) line.Clear();
  if (!written || !finished) {
    // A cut-short file would pass for a whole song.
    std::error_code ignored;
    if (outPath != "-") std::filesystem::remove(outPath, ignored);
    err << "quavertone: cannot write " << shownOut << ": "
        << (error.empty() ? "write failed" : error) << "\n";
    return false;
  }
  err << "quavertone: " << shownSong << " -> " << shownOut << ": " << std::fixed
      << std::setprecision(2) << SamplesToSeconds(plan.endSample) << " s, "
      << EndingText(plan.ending) << "\n";
  return true;
}

bool HasWildcard(const std::string& mask) {
  return mask.find_first_of("*?") != std::string::npos;
}

// The songs a mask names, in name order; a name without wildcards stands for itself.
std::vector<std::string> ExpandMask(const std::string& mask) {
  if (!HasWildcard(mask)) return {mask};
  std::vector<std::string> names;
  pc::dos::SearchRec search;
  const std::string directory = pc::dos::SplitPath(mask).directory;
  for (int result = pc::dos::FindFirst(mask, 0, search); result == 0;
       result = pc::dos::FindNext(search)) {
    names.push_back(directory + search.found.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool ProgressWanted(ProgressBar progress, const std::ostream& err) {
  if (progress != ProgressBar::kAuto) return progress == ProgressBar::kOn;
  return &err == &std::cerr && pc::dos::IsTerminal(2);
}

}  // namespace

int RunRender(const RenderRequest& request, const pc::SoundSinkOpener& openSink,
              std::ostream& err) {
  std::optional<FileFormat> format = pc::FormatForPath(request.outPath);
  if (request.outPath == "-")
    format =
        pc::FormatForName(request.format) == FileFormat::kVgm ? FileFormat::kVgm : FileFormat::kWav;
  if (!format) {
    err << "quavertone: " << PrintableName(request.outPath)
        << ": the name must end in .wav, .flac, .ogg or .vgm (or be - for stdout)\n";
    return 1;
  }
  return RenderOne(request.songPath, request.outPath, *format, request.settings, openSink, err,
                   false)
             ? 0
             : 1;
}

int RunRenderDir(const RenderDirRequest& request, const pc::SoundSinkOpener& openSink,
                 std::ostream& err) {
  std::optional<FileFormat> format = pc::FormatForName(request.format);
  if (!format) {
    err << "quavertone: the format is wav, flac, ogg or vgm\n";
    return 1;
  }
  std::error_code made;
  std::filesystem::create_directories(request.outDir, made);
  if (!pc::dos::IsDirectory(request.outDir)) {
    err << "quavertone: " << PrintableName(request.outDir) << ": not a directory\n";
    return 1;
  }
  const bool progress = ProgressWanted(request.progress, err);
  std::set<std::string> written;  // a song named twice is rendered once
  bool failed = request.masks.empty();
  if (failed) err << "quavertone: no songs named\n";
  for (const std::string& mask : request.masks) {
    const std::vector<std::string> songs = ExpandMask(mask);
    if (songs.empty()) {
      err << "quavertone: no song matches " << PrintableName(mask) << "\n";
      failed = true;
    }
    for (const std::string& song : songs) {
      const std::string out =
          (std::filesystem::path(request.outDir) / (Stem(song) + pc::Extension(*format))).string();
      const std::string both = song + '\0' + out;
      if (!written.insert(both).second) continue;
      if (!request.force && std::filesystem::exists(std::filesystem::symlink_status(out))) {
        err << "quavertone: " << PrintableName(out) << " exists (--force overwrites it)\n";
        failed = true;
        continue;
      }
      if (!RenderOne(song, out, *format, request.settings, openSink, err, progress)) failed = true;
    }
  }
  return failed ? 1 : 0;
}

}  // namespace render
