#pragma once
// Audio files: the native samples, resampled when asked, written through libsndfile (or as a
// WAV stream on stdout). WAV data over 4 GiB is written as RF64. Files carry the title and
// software tags.
#include <memory>
#include <string>

#include "pc/sound_sink.h"

namespace host {

// A pc::SoundSinkOpener: nullptr with the reason in error when the file cannot be created.
std::unique_ptr<pc::SoundSink> OpenSoundFile(const pc::SoundFileTarget& target, std::string& error);

}  // namespace host
