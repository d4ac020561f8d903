#include "display/visualiser.h"

namespace display {

namespace {

constexpr int kFirstCopiedOffset = 10 * pc::kGraphicsWidth;  // rows 0-9 are never copied
constexpr uint8_t kFreshPixel = 1;
constexpr uint8_t kAgeStep = 8;
constexpr uint8_t kHighestLevel = 20;  // above this a level counts as 0 (the idle FFh)

// Undoes the frame on every way out, also when a quit unwinds through the pass loop, so the
// drawing target is the screen again and the frame goes back to the heap.
class FrameLease {
 public:
  explicit FrameLease(Mode13h& mode13h) : mode13h_(mode13h) {}
  ~FrameLease() {
    mode13h_.SwapTarget();
    mode13h_.FreeFrame();
  }
  FrameLease(const FrameLease&) = delete;
  FrameLease& operator=(const FrameLease&) = delete;

 private:
  Mode13h& mode13h_;
};

}  // namespace

void FadeCopy(uint8_t* frame, uint8_t* screen) {
  for (int i = kFirstCopiedOffset; i < pc::kGraphicsBytes; ++i) {
    uint8_t p = frame[i];
    if (p >= 1 && p <= 127) {
      screen[i] = p;
      frame[i] = static_cast<uint8_t>(p + kAgeStep);
    }
  }
}

Visualiser::Visualiser(Mode13h& mode13h, TextScreen& screen, PlayerScreen& playerScreen,
                       std::function<const replayer::ReplayStatus&()> pollStatus,
                       const PlayerOptions& options)
    : mode13h_(mode13h),
      screen_(screen),
      playerScreen_(playerScreen),
      pollStatus_(std::move(pollStatus)),
      options_(options) {}

void Visualiser::DrawPass(const replayer::ReplayStatus& status) {
  if (!mode13h_.FrameAllocated()) return;
  FadeCopy(mode13h_.MutableOffscreenFrame(), screen_.Machine().Graphics());
  for (int c = 1; c <= 9; ++c) {
    int level = status.Level[static_cast<size_t>(c - 1)];
    if (level > kHighestLevel) level = 0;
    if (level == 0) continue;
    auto xc = static_cast<int16_t>(95 + ((c - 1) % 3) * 64);
    auto yc = static_cast<int16_t>(35 + ((c - 1) / 3) * 64);
    mode13h_.DrawCircle(xc, yc, static_cast<int16_t>(2 * level - 28), kFreshPixel);
  }
}

void Visualiser::RunVisualiser() {
  used_ = true;
  // Without memory for the frame the player screen simply stays; the caller carries on as
  // after a visualiser run.
  if (!mode13h_.AllocFrame()) return;
  {
    FrameLease lease(mode13h_);
    mode13h_.SetVideoMode(pc::kGraphicsMode);
    // Entries 1-127 from bright cyan down to black, then 120-130 black.
    for (int c = 126; c >= 0; --c) {
      auto half = static_cast<uint8_t>(c / 2);
      mode13h_.SetPaletteEntry(static_cast<uint8_t>(127 - c), 0, half, half);
    }
    for (int k = 120; k <= 130; ++k) mode13h_.SetPaletteEntry(static_cast<uint8_t>(k), 0, 0, 0);
    mode13h_.FillTarget(0);
    mode13h_.SwapTarget();
    pc::Machine& machine = screen_.Machine();
    for (;;) {
      if (options_.RasterTime) screen_.SetBorderColor(0);
      screen_.WaitRetrace();
      if (options_.RasterTime) screen_.SetBorderColor(15);
      DrawPass(pollStatus_());
      if (machine.KeyWaiting() || (endWithoutKey_ && endWithoutKey_())) break;
    }
  }
  screen_.Machine().SetVideoMode(pc::kColourTextMode);
  playerScreen_.DrawPlayerScreen(ScreenLayout::kFull);
}

}  // namespace display
