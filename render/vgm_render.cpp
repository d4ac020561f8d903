#include "render/vgm_render.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "pc/machine.h"
#include "pc/opl_write_capture.h"
#include "replayer/opl_access.h"
#include "replayer/replay_state.h"
#include "replayer/replayer.h"

namespace render {

namespace {

// The replay on a machine whose card holds the write capture: no sample is made.
class CaptureRun {
 public:
  explicit CaptureRun(const replayer::SongImage& image) : machine_(NoChip()), replay_(machine_) {
    auto capture =
        std::make_unique<pc::OplWriteCapture>(machine_, pc::MachineConfig{}.oplWriteSpacingSamples);
    capture_ = capture.get();
    machine_.Opl().Attach(std::move(capture), pc::MachineConfig{}.oplPort);
    replay_.Start(&image, 0, 0);
  }
  ~CaptureRun() { replay_.Stop(); }

  // Runs every tick that starts before the native sample.
  void RunTo(uint64_t sample) {
    if (sample > machine_.Now()) machine_.SkipSamples(sample - machine_.Now());
  }
  replayer::ReplayState State() { return replay_.SnapshotState(); }
  const pc::OplWriteCapture& Capture() const { return *capture_; }

  // Every channel keyed off with its operators set to release at the fastest rate, so that
  // nothing is left sounding. Issued now, after the writes so far.
  void Silence() {
    constexpr uint8_t kFastestRelease = 0x0F;  // register 80h, bits 3-0
    std::lock_guard guard(machine_.Lock());
    const auto& regs = capture_->Registers();
    for (int c = 0; c < replayer::kChannels; ++c) {
      const replayer::OperatorPair op = replayer::OperatorTable[c];
      for (uint8_t slot : {op.modulator, op.carrier}) {
        const auto at = static_cast<uint8_t>(replayer::reg::kSustainRelease + slot);
        capture_->Write(at, regs[at] | kFastestRelease);
      }
      const auto key = static_cast<uint8_t>(replayer::reg::kKeyBlock + c);
      capture_->Write(key, regs[key] & ~replayer::reg::KeyBlock::kKeyOn);
    }
  }

 private:
  static pc::MachineConfig NoChip() {
    pc::MachineConfig config;
    config.oplPort = std::nullopt;  // the capture takes the chip's place
    return config;
  }

  pc::Machine machine_;
  pc::OplWriteCapture* capture_ = nullptr;  // owned by the machine's card
  replayer::Replayer replay_;
};

// Where a pass begins: the replay's state, the registers and the first write at that tick.
struct PassStart {
  replayer::ReplayState state;
  std::array<uint8_t, 256> registers;
  size_t firstWrite;
};

PassStart TakePassStart(CaptureRun& run) {
  return {run.State(), run.Capture().Registers(), run.Capture().Writes().size()};
}

// The same later writes follow from both. The equalizer's levels and the last notes only show
// on the screen, and the pattern of the row before is replaced before the next row reads it.
bool SameCourse(const PassStart& a, const PassStart& b) {
  auto course = [](replayer::ReplayState s) {
    s.Status.Level = {};
    s.Status.NoteStruck = {};
    s.Status.LastNote = {};
    s.Status.Pattern = 0;
    return s;
  };
  return a.registers == b.registers && course(a.state) == course(b.state);
}

// Looks for the loop within the length limit and kMostVgmPasses: kLoopPoint with the looping
// file in song, kCap when the passes run past the limit first, kNoRepeat when the replay does
// not settle. Pass p (p = 1, 2, ...) starts at the walk's loop tick, the second at its repeat.
RenderEnding FindLoop(const replayer::SongImage& image, const SongWalk& walk, uint64_t cap,
                      VgmSong& song) {
  auto passTick = [&](uint64_t p) {
    return p == 1 ? walk.loopFirstTick : walk.loopPoint->tick + (p - 2) * walk.RepeatTicks();
  };
  CaptureRun run(image);
  run.RunTo(pc::TimerTickSample(passTick(1)));
  PassStart start = TakePassStart(run);
  for (uint64_t p = 1; p <= kMostVgmPasses; ++p) {
    const uint64_t end = pc::TimerTickSample(passTick(p + 1));
    if (end > cap) return RenderEnding::kCap;
    run.RunTo(end);
    PassStart next = TakePassStart(run);
    if (SameCourse(start, next)) {
      const auto& writes = run.Capture().Writes();
      song.writes.assign(writes.begin(), writes.begin() + static_cast<ptrdiff_t>(next.firstWrite));
      song.endSample = end;
      song.loop = VgmLoop{start.firstWrite, pc::TimerTickSample(passTick(p))};
      return RenderEnding::kLoopPoint;
    }
    start = std::move(next);
  }
  return RenderEnding::kNoRepeat;
}

// The writes up to stopSample, then the silence, and quiet to endSample.
VgmSong CutSong(const replayer::SongImage& image, uint64_t stopSample, uint64_t endSample) {
  CaptureRun run(image);
  run.RunTo(stopSample);
  run.Silence();
  VgmSong song;
  song.writes = run.Capture().Writes();
  song.endSample = endSample;
  return song;
}

}  // namespace

VgmRender MakeVgmRender(const replayer::SongImage& image, const SongWalk& walk,
                        const RenderSettings& settings, std::string title) {
  VgmRender render;
  const uint64_t cap = SecondsToSamples(settings.maxSeconds);
  if (walk.Loops()) render.ending = FindLoop(image, walk, cap, render.song);
  if (render.ending == RenderEnding::kCap) {
    render.song = CutSong(image, cap - std::min(kCutQuietSamples, cap / 2), cap);
  } else if (render.ending == RenderEnding::kNoRepeat) {
    const uint64_t passEnd = pc::TimerTickSample(walk.loopPoint->tick);
    render.song = CutSong(image, passEnd, passEnd + kCutQuietSamples);
  }
  render.song.title = std::move(title);
  return render;
}

}  // namespace render
