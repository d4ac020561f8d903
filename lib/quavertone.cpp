// The C API over the render logic of --render: the song walk and plan (render/), the replay on
// its machine and chip, and the rate converter of the sound-file writers (host/render/). The
// frames are made in the same native blocks as a file's, so they are the file's samples.
#include "quavertone/quavertone.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "entry/version.h"
#include "host/render/rate_converter.h"
#include "render/render.h"
#include "render/song_facts.h"
#include "render/song_file.h"
#include "render/song_render.h"
#include "render/song_walk.h"
#include "replayer/song_format.h"

// Keeps a song handle that makes mono 16-bit frames in order and gives them out as 16-bit or float
// samples. quavertone_open copies the bytes and runs Configure, which walks the song, plans the
// render and sets a new renderer and converter at frame 0. Render and Seek both draw on Available,
// which refills the pending frames, and both advance position. The replay goes forwards, so an
// earlier frame is reached by starting again. The handle holds no lock: its user must keep calls
// that change it from overlapping with others.
static_assert(QUAVERTONE_NATIVE_RATE == pc::kSampleRateHz);
// The C header states these limits as macros of its own; if one differs from the constant the code
// uses, the build stops.
static_assert(QUAVERTONE_MIN_RATE == render::kLeastRateHz);
static_assert(QUAVERTONE_MAX_RATE == render::kMostRateHz);
static_assert(QUAVERTONE_MIN_SONG_BYTES == replayer::kPatternDataOffset);
static_assert(QUAVERTONE_MAX_SONG_BYTES == replayer::SongImage::kMaxSongBytes);
static_assert(QUAVERTONE_PATTERN_BYTES == replayer::kPatternBytes);

namespace {

// The native samples asked of the replay at a time: RenderSong's block, so the resampler sees
// its input in the same pieces as when a file is written.
constexpr size_t kNativeBlock = 4096;

// Returns the reason for refusing the settings, or an empty string when they are accepted.
std::string SettingRefused(const quavertone_settings& s) {
  if (s.rate != 0 && (s.rate < render::kLeastRateHz || s.rate > render::kMostRateHz)) {
    return "the rate is 0 (native) or from " + std::to_string(render::kLeastRateHz) + " to " +
           std::to_string(render::kMostRateHz) + " Hz";
  }
  if (s.channels < 1 || s.channels > 2) return "the channels are 1 or 2";
  if (s.passes < 1 || s.passes > render::kMostLoops) {
    return "the passes are 1 to " + std::to_string(render::kMostLoops);
  }
  // Written as a negation so that a NaN, which compares false with everything, is refused too.
  if (!(s.max_seconds > 0) || s.max_seconds > render::kMostSeconds) {
    return "the length limit is above 0 seconds, up to " +
           std::to_string(static_cast<int>(render::kMostSeconds));
  }
  return std::string();
}

// Expects settings that SettingRefused has accepted. A rate of 0 becomes "no rate", the renderer's
// way of asking for the native one.
render::RenderSettings RenderSettingsOf(const quavertone_settings& s) {
  render::RenderSettings settings;
  settings.rate = s.rate == 0 ? std::nullopt : std::optional<uint32_t>(s.rate);
  settings.channels = s.channels;
  settings.loops = s.passes;
  settings.fade = s.fade != 0;
  settings.maxSeconds = s.max_seconds;
  return settings;
}

void CopyMessage(const std::string& text, char* message, size_t size) {
  if (!message || size == 0) return;
  // Cuts the text to leave room for the terminator: with a size of 8, "out of memory" arrives as
  // "out of " and a zero byte.
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(message, text.data(), n);
  message[n] = '\0';
}

}  // namespace

struct quavertone {
  // Just stores the song. There is no renderer or converter until Configure succeeds, so
  // quavertone_open gives out no handle before that.
  explicit quavertone(replayer::SongImage song) : image(std::move(song)) {}

  // Plans the render of these settings and goes to frame 0. On failure the reason is in
  // message and nothing has changed.
  quavertone_status Configure(const quavertone_settings& s) {
    if (std::string refused = SettingRefused(s); !refused.empty()) {
      message = std::move(refused);
      return QUAVERTONE_BAD_SETTING;
    }
    const render::RenderSettings wanted = RenderSettingsOf(s);
    // The walk depends only on the length limit.
    render::SongWalk newWalk =
        walked && s.max_seconds == settings.max_seconds
            ? walk
            : render::WalkSong(image, render::WalkTicksFor(wanted.maxSeconds));
    const render::RenderPlan newPlan = render::PlanRender(newWalk, wanted);
    // The converter can fail to open, so it is made while the old state is still in place; the
    // members are assigned once it exists.
    std::unique_ptr<host::RateConverter> fresh = OpenConverter(wanted.rate, newPlan);
    if (!fresh) return QUAVERTONE_FAILED;
    // Kept as the caller gave them, so a rate of 0 reads back as 0 and not as the native rate.
    settings = s;
    walk = std::move(newWalk);
    walked = true;
    plan = newPlan;
    Start(std::move(fresh));
    return QUAVERTONE_OK;
  }

  // The returned pointer is null on failure, with the reason in message. Both Configure and a
  // backward Seek rely on that.
  std::unique_ptr<host::RateConverter> OpenConverter(std::optional<uint32_t> rate,
                                                     const render::RenderPlan& forPlan) {
    std::string error;
    std::unique_ptr<host::RateConverter> made =
        host::RateConverter::Open(rate, forPlan.endSample, error);
    if (!made) message = "the resampler cannot be made: " + error;
    return made;
  }

  // Frame 0 of the plan, with a fresh converter.
  void Start(std::unique_ptr<host::RateConverter> fresh) {
    renderer.reset();
    converter = std::move(fresh);
    renderer = std::make_unique<render::SongRenderer>(image, plan);
    // Frames converted before the restart belong to the old position and must not be given out
    // after it.
    pending.clear();
    pendingAt = 0;
    position = 0;
    finished = false;
  }

  // Mono output frames made and not yet given out; makes more until there are `wanted` or
  // the song has ended.
  size_t Available(size_t wanted) {
    // One block may yield too few frames, or none while the resampler is still filling, so blocks
    // are fed until the request is met.
    while (pending.size() - pendingAt < wanted && !finished) {
      if (pendingAt > 0) {
        // Drops the frames already given out, so the buffer does not grow with the length of the
        // song. This moves the rest, so pointers into pending do not outlast a call to Available.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pendingAt));
        pendingAt = 0;
      }
      native.resize(kNativeBlock);
      const size_t n = renderer->Render(native.data(), native.size());
      if (n == 0) {
        // The converter can still hold frames when the replay has run out; Finish adds them to
        // pending. The flag keeps it from being called twice.
        converter->Finish(pending);
        finished = true;
      } else {
        converter->Push(native.data(), n, pending);
      }
    }
    // Less than wanted means that the song has ended and these are its last frames.
    return std::min(wanted, pending.size() - pendingAt);
  }

  // Writes up to `frames` interleaved frames, each sample through convert.
  template <typename Sample, typename Convert>
  size_t Render(Sample* out, size_t frames, Convert convert) {
    size_t done = 0;
    while (done < frames) {
      // Asks for at most one block's worth at a time, so a large request does not pile up in
      // pending.
      const size_t n = Available(std::min<size_t>(frames - done, kNativeBlock));
      if (n == 0) break;
      const int16_t* mono = pending.data() + pendingAt;
      for (size_t i = 0; i < n; ++i) {
        for (uint32_t c = 0; c < settings.channels; ++c) {
          // The replay is mono, so each frame is repeated for every channel: in stereo, frame 3
          // goes to out[6] and out[7].
          out[(done + i) * settings.channels + c] = convert(mono[i]);
        }
      }
      pendingAt += n;
      done += n;
    }
    position += done;
    return done;
  }

  quavertone_status Seek(uint64_t frame) {
    // A frame past the end becomes the end, where the next render gives 0 frames.
    frame = std::min(frame, converter->Frames());
    // With position at 10,000, a seek to 4,000 starts over and skips 4,000 frames, while a seek to
    // 12,000 skips 2,000. Either way the cost is that of rendering what is skipped.
    if (frame < position) {
      std::unique_ptr<host::RateConverter> fresh =
          OpenConverter(RenderSettingsOf(settings).rate, plan);
      if (!fresh) return QUAVERTONE_FAILED;
      Start(std::move(fresh));
    }
    while (position < frame) {
      // Skipped frames are rendered and converted like heard ones, which keeps the state of the
      // chip and the resampler right for the samples that follow. The pieces are limited to bound
      // the memory for pending.
      const size_t n = Available(static_cast<size_t>(std::min<uint64_t>(frame - position, 65536)));
      // The song can run out first; position then tells where the seek really ended, and
      // quavertone_tell reports it.
      if (n == 0) break;
      pendingAt += n;
      position += n;
    }
    return QUAVERTONE_OK;
  }

  replayer::SongImage image;
  quavertone_settings settings{};
  // False until the first Configure succeeds; before that there is no walk to reuse.
  bool walked = false;
  render::SongWalk walk;
  render::RenderPlan plan;
  std::unique_ptr<render::SongRenderer> renderer;  // after the image: it reads the image
  std::unique_ptr<host::RateConverter> converter;
  std::vector<int16_t> native;
  std::vector<int16_t> pending;  // converted frames; those before pendingAt are given out
  size_t pendingAt = 0;
  uint64_t position = 0;  // output frames given out (or skipped by a seek)
  bool finished = false;  // the converter has given its tail
  // The last failure's text. A later success does not clear it, so it means something just after a
  // call has failed.
  std::string message;
};

namespace {

// No C++ exception leaves the library: running out of memory (all that the render logic can
// raise) becomes QUAVERTONE_NO_MEMORY, or `failed` for a function that returns no status, and
// the handle's message says so.
template <typename Result, typename Body>
Result Guarded(quavertone* song, Result failed, Body body) {
  // The song may be null, when there is no handle yet or the caller holds a const one; the result
  // alone then reports the failure.
  try {
    return body();
  } catch (...) {
    if (song) song->message = "out of memory";  // short enough to need no allocation
  }
  return failed;
}

}  // namespace

extern "C" {

QUAVERTONE_API const char* quavertone_version(void) {
  return entry::kVersion;
}

QUAVERTONE_API const char* quavertone_status_text(quavertone_status status) {
  switch (status) {
    case QUAVERTONE_OK:
      return "no error";
    case QUAVERTONE_NOT_A_SONG:
      return "not a song";
    case QUAVERTONE_TOO_LARGE:
      return "larger than a song can be";
    case QUAVERTONE_BAD_SETTING:
      return "a setting out of range";
    case QUAVERTONE_BAD_ARGUMENT:
      return "a null pointer where a value was needed";
    case QUAVERTONE_NO_MEMORY:
      return "out of memory";
    case QUAVERTONE_FAILED:
      return "the resampler cannot be made";
  }
  // Reached for a number outside the enumeration, which a C caller can pass.
  return "unknown status";
}

QUAVERTONE_API void quavertone_default_settings(quavertone_settings* settings) {
  if (!settings) return;
  // Takes the defaults from the renderer's own settings instead of repeating them, so the two
  // cannot drift apart.
  const render::RenderSettings defaults;
  settings->rate = defaults.rate.value_or(0);
  settings->channels = defaults.channels;
  settings->passes = defaults.loops;
  settings->fade = defaults.fade ? 1 : 0;
  settings->max_seconds = defaults.maxSeconds;
}

QUAVERTONE_API quavertone_status quavertone_open(const void* data, size_t size,
                                                 const quavertone_settings* settings,
                                                 quavertone** song, char* message,
                                                 size_t message_size) {
  if (!song) {
    CopyMessage("no place for the handle", message, message_size);
    return QUAVERTONE_BAD_ARGUMENT;
  }
  *song = nullptr;
  // A null pointer with size 0 passes here and is left to the size check below.
  if (!data && size > 0) {
    CopyMessage("no song bytes", message, message_size);
    return QUAVERTONE_BAD_ARGUMENT;
  }
  quavertone_settings chosen;
  quavertone_default_settings(&chosen);
  if (settings) chosen = *settings;
  const quavertone_status status = Guarded<quavertone_status>(nullptr, QUAVERTONE_NO_MEMORY, [&] {
    // The size is checked before the bytes are copied, so an oversized input costs no memory.
    if (const std::string refused = render::SongSizeRefused(size); !refused.empty()) {
      CopyMessage(refused, message, message_size);
      return size > replayer::SongImage::kMaxSongBytes ? QUAVERTONE_TOO_LARGE
                                                       : QUAVERTONE_NOT_A_SONG;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    auto handle = std::make_unique<quavertone>(
        replayer::SongImage(std::vector<uint8_t>(bytes, bytes + size)));
    // On a refusal the handle is destroyed on return, so its message is copied out first and *song
    // stays null.
    if (const quavertone_status refused = handle->Configure(chosen); refused != QUAVERTONE_OK) {
      CopyMessage(handle->message, message, message_size);
      return refused;
    }
    *song = handle.release();
    return QUAVERTONE_OK;
  });
  // Guarded had no handle to leave the message in, so it is written to the caller's buffer here,
  // without allocating.
  if (status == QUAVERTONE_NO_MEMORY) CopyMessage("out of memory", message, message_size);
  return status;
}

QUAVERTONE_API void quavertone_close(quavertone* song) {
  // Deleting a null pointer does nothing, so closing a null song is allowed.
  delete song;
}

QUAVERTONE_API quavertone_status quavertone_configure(quavertone* song,
                                                      const quavertone_settings* settings) {
  if (!song || !settings) return QUAVERTONE_BAD_ARGUMENT;
  return Guarded(song, QUAVERTONE_NO_MEMORY, [&] { return song->Configure(*settings); });
}

QUAVERTONE_API quavertone_status quavertone_get_settings(const quavertone* song,
                                                         quavertone_settings* settings) {
  if (!song || !settings) return QUAVERTONE_BAD_ARGUMENT;
  *settings = song->settings;
  return QUAVERTONE_OK;
}

QUAVERTONE_API const char* quavertone_last_message(const quavertone* song) {
  // The pointer leads into the handle: it is good until the message next changes or the song is
  // closed.
  return song ? song->message.c_str() : "";
}

QUAVERTONE_API quavertone_status quavertone_get_facts(const quavertone* song,
                                                      quavertone_facts* facts) {
  if (!song || !facts) return QUAVERTONE_BAD_ARGUMENT;
  return Guarded<quavertone_status>(nullptr, QUAVERTONE_NO_MEMORY, [&] {
    const render::SongFacts found = render::FactsOf(song->image, song->walk, song->plan);
    *facts = quavertone_facts{};
    // Counted at the output rate, while the seconds below come from the plan's native samples and
    // do not depend on that rate.
    facts->frames = song->converter->Frames();
    facts->seconds = render::SamplesToSeconds(song->plan.endSample);
    facts->loops = found.loop ? 1 : 0;
    facts->pass_seconds = render::SamplesToSeconds(found.passSamples);
    // For a song without a loop, loop_order and loop_row keep the 0 set above, so loops has to be
    // read first.
    if (found.loop) {
      facts->loop_order = found.loop->orderPos;
      facts->loop_row = found.loop->row;
    }
    facts->orders = static_cast<uint32_t>(found.orders);
    facts->patterns = static_cast<uint32_t>(found.patterns.size());
    facts->instruments = static_cast<uint32_t>(found.instruments.size());
    // Gives the real rate when the setting is 0, unlike quavertone_get_settings, which returns the
    // 0.
    facts->rate = song->settings.rate == 0 ? pc::kSampleRateHz : song->settings.rate;
    facts->channels = song->settings.channels;
    return QUAVERTONE_OK;
  });
}

QUAVERTONE_API size_t quavertone_render_s16(quavertone* song, int16_t* out, size_t frames) {
  if (!song || !out) return 0;
  // A result of 0 can mean the end of the song or a lack of memory; in the second case the
  // handle's message says so.
  return Guarded<size_t>(song, 0,
                         [&] { return song->Render(out, frames, [](int16_t s) { return s; }); });
}

QUAVERTONE_API size_t quavertone_render_float(quavertone* song, float* out, size_t frames) {
  if (!song || !out) return 0;
  return Guarded<size_t>(song, 0, [&] {
    // Dividing by 32,768 maps -32,768 to exactly -1.0 and 32,767 to just under 1.0, so the floats
    // stay within range.
    return song->Render(out, frames, [](int16_t s) { return static_cast<float>(s) / 32768.0f; });
  });
}

QUAVERTONE_API quavertone_status quavertone_seek(quavertone* song, uint64_t frame) {
  if (!song) return QUAVERTONE_BAD_ARGUMENT;
  // QUAVERTONE_OK does not promise the frame asked for, since Seek stops at the song's end;
  // quavertone_tell gives the frame reached.
  return Guarded(song, QUAVERTONE_NO_MEMORY, [&] { return song->Seek(frame); });
}

QUAVERTONE_API uint64_t quavertone_tell(const quavertone* song) {
  return song ? song->position : 0;
}

}  // extern "C"
