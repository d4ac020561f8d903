#pragma once
// The writers of the sound formats that hold samples (pc/sound_formats.h): the native samples,
// resampled when asked, written through libsndfile, or as a stream on stdout for the formats
// that stream. WAV data over 4 GiB is written as RF64. Formats with tags carry the title and
// the software tag.
#include <memory>
#include <string>

#include "pc/sound_sink.h"

namespace host {

// A pc::SoundSinkOpener: nullptr with the reason in error when the file cannot be created.
std::unique_ptr<pc::SoundSink> OpenSoundFile(const pc::SoundFileTarget& target, std::string& error);

}  // namespace host
