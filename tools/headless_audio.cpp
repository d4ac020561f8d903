// Plays a song through the whole program on the headless host (virtual time, no keys) and
// writes the machine's first samples as raw 16-bit little-endian mono at 49,716 Hz: the
// native reference for a live host that advances the machine the same way.
//   headless_audio SONG SAMPLES OUT.raw
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "host/headless/headless_host.h"
#include "pc/machine.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: headless_audio SONG SAMPLES OUT.raw\n";
    return 2;
  }
  const uint64_t wanted = std::stoull(argv[2]);
  std::vector<int16_t> samples;
  samples.reserve(wanted);
  pc::Machine machine;
  host::HeadlessHost headless(machine);
  headless.SetAudioSink([&](const int16_t* block, size_t count) {
    for (size_t i = 0; i < count && samples.size() < wanted; ++i) samples.push_back(block[i]);
    if (samples.size() >= wanted) machine.RequestQuit();
  });
  std::ostringstream standardOutput;
  app::RunPlayer(machine, {argv[1]}, standardOutput);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::cerr << "headless_audio: cannot write " << argv[3] << "\n";
    return 1;
  }
  for (int16_t sample : samples) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(sample & 0xFF),
                              static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8)};
    std::fwrite(bytes, 1, 2, out);
  }
  const bool written = std::fclose(out) == 0 && samples.size() == wanted;
  if (!written) std::cerr << "headless_audio: the run ended before " << wanted << " samples\n";
  return written ? 0 : 1;
}
