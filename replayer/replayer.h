#pragma once
// The replayer's numbered services and its handler on the user timer tick (interrupt 1Ch).
//
// Locking: the machine runs interrupt 1Ch with machine.Lock() held (on the audio thread, or
// inline in headless and render runs). Every service takes the same recursive lock, so a
// status copy always shows the state between two ticks.
#include <cstdint>
#include <functional>

#include "pc/machine.h"
#include "replayer/opl_access.h"
#include "replayer/replay_state.h"
#include "replayer/replay_tick.h"
#include "replayer/replayer_unit.h"

namespace replayer {

using TickCallback = std::function<void()>;

enum class Service : uint8_t {
  Start = 0,
  PolledTick = 1,
  Stop = 2,
  FadeOut = 3,
  Detect = 4,
  ToggleRasterBar = 5,
  SetTickCallback = 6,
  CopyStatus = 7,
};

// The inputs a service reads; each service looks only at its own.
struct ServiceInputs {
  const SongImage* image = nullptr;     // Start
  uint8_t pollMode = 0;                 // Start
  uint8_t chainOldTimer = 0;            // Start
  uint16_t port = 0;                    // Detect: 0 probes every candidate
  uint8_t callbackFlag = 0;             // SetTickCallback: 0 removes the callback
  TickCallback callback;                // SetTickCallback
  ReplayStatus* destination = nullptr;  // CopyStatus
};

struct ServiceResult {
  uint16_t port = 0;    // Detect: the port found, or FFFFh
  bool failed = false;  // Detect: no chip answered
};

class Replayer {
 public:
  explicit Replayer(pc::Machine& machine);
  ~Replayer();
  Replayer(const Replayer&) = delete;
  Replayer& operator=(const Replayer&) = delete;

  // Services 0..7 by number; any other number does nothing.
  ServiceResult ReplayerService(uint8_t number, const ServiceInputs& inputs = {});

  // Stops a song that plays, then starts the image from order position 0 and hooks the
  // timer tick. The image stays in place and unchanged until Stop.
  void Start(const SongImage* image, uint8_t pollMode, uint8_t chainOldTimer);
  // In poll mode: one tick if a tick is due and a song plays; the due flag is cleared.
  void PolledTick();
  // Unhooks the tick first, then silences the chip and resets the channels.
  void Stop();
  void FadeOut();
  ServiceResult Detect(uint16_t port);
  void ToggleRasterBar();
  void SetTickCallback(uint8_t flag, TickCallback callback);
  void CopyStatus(ReplayStatus& destination);

  // The handler installed on interrupt 1Ch while a song plays.
  void TimerTick();

  // The whole replay state, read-only. Read it under machine.Lock() while ticks may run on
  // another thread, or take a copy with SnapshotState().
  const ReplayState& State() const { return replay_.State(); }
  ReplayState SnapshotState();
  // Called at the start of every row, in tick context with the lock held; keep it short.
  void SetRowObserver(RowObserver observer);
  uint16_t OplPort() const { return opl_.OplPort(); }
  // For a machine whose card's port is known without a probe (register logs).
  void UseOplPort(uint16_t port) { opl_.SetOplPort(port); }

 private:
  void RasterBarBefore();
  void RasterBarAfter();
  void SetPaletteZero(uint8_t value);

  pc::Machine& machine_;
  OplAccess opl_;
  SongReplay replay_;
  uint8_t pollMode_ = 0;
  uint8_t chainOldTimer_ = 0;
  uint8_t tickPending_ = 0;
  uint8_t timerHooked_ = 0;
  pc::InterruptHandler previousTimer_;
  TickCallback tickCallback_;
};

}  // namespace replayer
