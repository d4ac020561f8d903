// A song image of arbitrary bytes, started and played for thousands of ticks with status
// copies between them: no read outside the image, no crash, the state within its ranges.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pc/machine.h"
#include "replayer/replayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 17)) return 0;
  // No card: the replay logic is what runs on hostile data here, and it stays fast.
  pc::Machine machine(pc::MachineConfig{.oplPort = std::nullopt});
  replayer::Replayer replayer(machine);
  replayer::SongImage image(std::vector<uint8_t>(data, data + size));
  // The first byte (when there is one) picks poll mode, so both paths are reached.
  bool polled = size > 0 && (data[0] & 1);
  replayer.Start(&image, polled ? 1 : 0, 0);
  if (size > 1 && (data[1] & 1)) replayer.FadeOut();
  std::vector<int16_t> samples(2800);
  replayer::ReplayStatus status;
  for (int tick = 0; tick < 3000; ++tick) {
    machine.RunSamples(samples.data(), samples.size());
    if (polled) replayer.PolledTick();
    replayer.CopyStatus(status);
    const replayer::ReplayState& state = replayer.State();
    if (status.Row > 63 || state.Speed < 1 || state.Speed > 16 || state.FadeLevel > 63)
      std::abort();
    for (int c = 0; c < 9; ++c) {
      if (status.Level[c] > 15 && status.Level[c] != 0xFF) std::abort();
      if (status.Instrument[c] > 127) std::abort();
    }
  }
  replayer.Stop();
  return 0;
}
