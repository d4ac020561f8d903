/*
 * Words the reason a name played nothing by putting questions to the DOS layer in a fixed order,
 * the first that applies giving the answer. WhyArgumentFailed judges how the search ended and
 * passes a plain name on to WhyNotPlayed, which shares its size measurement and limit with
 * LargerThanASong.
 */
#include "app/unplayable_file.h"

#include <memory>

#include "pc/dos.h"
#include "replayer/replayer_unit.h"

namespace app {

namespace {

// A file that does not open yields -1, which is under the limit, so it never counts as too large.
int64_t SizeOf(const std::string& path, int& error) {
  std::unique_ptr<pc::dos::File> file = pc::dos::File::Open(path, error);
  return file ? file->Size() : -1;
}

}  // namespace

bool LargerThanASong(const std::string& path) {
  int error = 0;
  return SizeOf(path, error) > static_cast<int64_t>(replayer::SongImage::kMaxSongBytes);
}

std::string WhyNotPlayed(const std::string& path) {
  if (!pc::dos::Exists(path)) return "not found";
  if (pc::dos::IsDirectory(path)) return "a folder";
  if (std::string why = pc::dos::WhyNotAFile(path); !why.empty()) return why;
  int error = 0;
  const int64_t size = SizeOf(path, error);
  if (error == pc::dos::kErrAccessDenied) return "not readable (permission denied)";
  if (size > static_cast<int64_t>(replayer::SongImage::kMaxSongBytes)) {
    return "larger than a song can be (at most " +
           std::to_string(replayer::SongImage::kMaxSongBytes >> 20) + " MiB)";
  }
  // Also reached by a file that opens and fits but still did not load.
  return "not readable";
}

std::string WhyArgumentFailed(const std::string& argument, uint8_t dosError) {
  if (dosError != pc::dos::kErrFileNotFound) {
    return "the folder could not be read to the end (DOS error " + std::to_string(dosError) + ")";
  }
  // Tested before the path checks, which would look for a file literally named "*.hsc".
  if (argument.find_first_of("*?") != std::string::npos) return "no file matches";
  if (pc::dos::IsDirectory(argument)) {
    return "a folder (named alone, it opens the file selector there)";
  }
  const std::string why = WhyNotPlayed(argument);
  // "-x" is a song's name here; whoever typed it may have meant an option.
  if (why == "not found" && argument.size() > 1 && argument[0] == '-') {
    return why + " (long options begin with --; see --help)";
  }
  return why;
}

}  // namespace app
