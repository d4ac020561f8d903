// libquavertone over arbitrary bytes: the first eight pick the settings and two seeks, the rest
// is the song. Opening refuses or succeeds with a message; rendering and seeking never read
// outside the song, never crash, and a seek lands where it was asked (or at the end).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "quavertone/quavertone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > (1u << 17)) return 0;
  static constexpr uint32_t kRates[] = {0, 8000, 11025, 44100, 48000, 96000};
  quavertone_settings settings;
  quavertone_default_settings(&settings);
  settings.rate = kRates[data[0] % 6];
  settings.channels = 1 + (data[1] & 1);
  settings.passes = 1 + (data[1] >> 1 & 3);
  settings.fade = data[1] >> 3 & 1;
  settings.max_seconds = 0.05 + data[2] % 40 * 0.1;  // short, so a run stays quick
  const double firstSeek = data[3] / 255.0, secondSeek = data[4] / 255.0;
  const size_t piece = 1 + (static_cast<size_t>(data[5]) << 8 | data[6]);
  char message[128];
  quavertone* song = nullptr;
  const quavertone_status status =
      quavertone_open(data + 8, size - 8, &settings, &song, message, sizeof message);
  if (status != QUAVERTONE_OK) {
    if (song != nullptr || message[0] == '\0') std::abort();
    return 0;
  }
  quavertone_facts facts;
  if (quavertone_get_facts(song, &facts) != QUAVERTONE_OK) std::abort();
  std::vector<int16_t> samples(piece * settings.channels);
  std::vector<float> floats(piece * settings.channels);
  uint64_t rendered = 0;
  for (size_t got = 1; got > 0 && rendered < facts.frames / 2;) {
    got = quavertone_render_s16(song, samples.data(), piece);
    rendered += got;
  }
  for (const double at : {firstSeek, secondSeek}) {
    const auto frame = static_cast<uint64_t>(at * 1.2 * static_cast<double>(facts.frames));
    if (quavertone_seek(song, frame) != QUAVERTONE_OK) std::abort();
    const uint64_t expected = frame < facts.frames ? frame : facts.frames;
    if (quavertone_tell(song) != expected) std::abort();
    const size_t got = quavertone_render_float(song, floats.data(), piece);
    if (got > piece || expected + got > facts.frames) std::abort();
    for (size_t i = 0; i < got * settings.channels; ++i) {
      if (!(floats[i] >= -1.0f && floats[i] < 1.0f)) std::abort();
    }
  }
  quavertone_close(song);
  return 0;
}
