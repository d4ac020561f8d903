#include "replayer/replayer.h"

#include <mutex>

namespace replayer {

namespace {
constexpr uint8_t kOn = 0xFF;
constexpr uint8_t kRasterColour = 0x01;  // palette colour 1, blue by default
constexpr uint16_t kDetectFailed = 0xFFFF;
}  // namespace

Replayer::Replayer(pc::Machine& machine) : machine_(machine), opl_(machine), replay_(opl_) {}

Replayer::~Replayer() {
  // The machine must not call into a replayer that is gone.
  std::lock_guard guard(machine_.Lock());
  if (timerHooked_) machine_.SetTimerVector(previousTimer_);
}

ServiceResult Replayer::ReplayerService(uint8_t number, const ServiceInputs& in) {
  switch (static_cast<Service>(number)) {
    case Service::Start:
      Start(in.image, in.pollMode, in.chainOldTimer);
      break;
    case Service::PolledTick:
      PolledTick();
      break;
    case Service::Stop:
      Stop();
      break;
    case Service::FadeOut:
      FadeOut();
      break;
    case Service::Detect:
      return Detect(in.port);
    case Service::ToggleRasterBar:
      ToggleRasterBar();
      break;
    case Service::SetTickCallback:
      SetTickCallback(in.callbackFlag, in.callback);
      break;
    case Service::CopyStatus:
      if (in.destination) CopyStatus(*in.destination);
      break;
  }
  return {};
}

void Replayer::Start(const SongImage* image, uint8_t pollMode, uint8_t chainOldTimer) {
  std::lock_guard guard(machine_.Lock());
  ReplayState& s = replay_.State();
  if (s.Status.Playing) Stop();
  pollMode_ = pollMode;
  chainOldTimer_ = chainOldTimer;
  tickPending_ = 0;
  replay_.SetImage(image);
  opl_.OplReset();
  replay_.ResetState();
  opl_.OplWrite(reg::kTest, 0x20);           // wave select enabled
  opl_.OplWrite(reg::kKeyboardSplit, 0x40);  // note select
  opl_.OplWrite(reg::kRhythm, 0x00);         // melodic mode
  for (int c = 0; c < kChannels; ++c) replay_.LoadInstrument(c, static_cast<uint8_t>(c));
  s.FadeActive = 0;
  s.FadeLevel = 0;
  s.TickCount = 1;
  s.Status.OrderPos = 0;
  s.Status.Pattern = 0;
  s.Status.Row = 0;
  s.Speed = 2;
  s.CarrierChanged.fill(1);
  s.ModulatorChanged.fill(1);
  s.Status.Level.fill(kLevelIdle);
  // All set-up is done before the tick is hooked.
  previousTimer_ = machine_.GetTimerVector();
  machine_.SetTimerVector([this] { TimerTick(); });
  s.Status.Playing = kOn;
  timerHooked_ = kOn;
}

void Replayer::Stop() {
  std::lock_guard guard(machine_.Lock());
  ReplayState& s = replay_.State();
  if (!s.Status.Playing) return;
  if (timerHooked_) {
    machine_.SetTimerVector(previousTimer_);
    previousTimer_ = nullptr;
    timerHooked_ = 0;
  }
  opl_.OplReset();
  replay_.ResetState();
  replay_.SetImage(nullptr);
  s.Status.Playing = 0;
}

void Replayer::TimerTick() {
  std::lock_guard guard(machine_.Lock());
  if (pollMode_) {
    tickPending_ = 1;
  } else {
    if (replay_.State().RasterBar) RasterBarBefore();
    replay_.ReplayTick();
    if (replay_.State().RasterBar) RasterBarAfter();
    if (tickCallback_) tickCallback_();
  }
  // A copy: the previous handler may be replaced while it runs (a Stop from the callback).
  if (chainOldTimer_ && previousTimer_) {
    pc::InterruptHandler previous = previousTimer_;
    previous();
  }
}

void Replayer::PolledTick() {
  std::lock_guard guard(machine_.Lock());
  if (tickPending_ && replay_.State().Status.Playing) {
    replay_.ReplayTick();
    if (tickCallback_) tickCallback_();
  }
  tickPending_ = 0;
}

void Replayer::FadeOut() {
  std::lock_guard guard(machine_.Lock());
  replay_.State().FadeActive = kOn;
}

ServiceResult Replayer::Detect(uint16_t port) {
  // Not under the lock: the probe waits for display frames, while ticks may go on.
  if (auto found = opl_.Probe(port)) return {*found, false};
  return {kDetectFailed, true};
}

void Replayer::ToggleRasterBar() {
  std::lock_guard guard(machine_.Lock());
  uint8_t& bar = replay_.State().RasterBar;
  bar = static_cast<uint8_t>(~bar);
}

void Replayer::SetTickCallback(uint8_t flag, TickCallback callback) {
  std::lock_guard guard(machine_.Lock());
  tickCallback_ = flag != 0 ? std::move(callback) : TickCallback{};
}

void Replayer::CopyStatus(ReplayStatus& destination) {
  std::lock_guard guard(machine_.Lock());
  destination = replay_.State().Status;
}

ReplayState Replayer::SnapshotState() {
  std::lock_guard guard(machine_.Lock());
  return replay_.State();
}

void Replayer::SetRowObserver(RowObserver observer) {
  std::lock_guard guard(machine_.Lock());
  replay_.SetRowObserver(std::move(observer));
}

void Replayer::RasterBarBefore() {
  // Start of the next vertical retrace, its end, then the next horizontal blank: the band
  // starts at the top of the display.
  opl_.TakeStatusPort();
  opl_.WaitStatus(kStatusRetrace, false);
  opl_.WaitStatus(kStatusRetrace, true);
  opl_.WaitStatus(kStatusRetrace, false);
  opl_.WaitStatus(kStatusBlanking, false);
  opl_.WaitStatus(kStatusBlanking, true);
  SetPaletteZero(kRasterColour);
}

void Replayer::RasterBarAfter() {
  opl_.WaitStatus(kStatusBlanking, false);
  opl_.WaitStatus(kStatusBlanking, true);
  SetPaletteZero(0x00);
}

void Replayer::SetPaletteZero(uint8_t value) {
  // The status reads before left the attribute controller expecting an index.
  machine_.Out(pc::kAttributePort, 0x00);  // palette register 0, video off
  machine_.Out(pc::kAttributePort, value);
  machine_.Out(pc::kAttributePort, pc::kAttributeVideoOn);
}

}  // namespace replayer
