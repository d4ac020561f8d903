/*
 * Answers questions about format names and extensions from the kSoundFormats table: lookups scan
 * its rows, FormatRow indexes it directly, and the lists for messages join the field a lambda
 * picks from each row.
 */
#include "pc/sound_formats.h"

#include <cctype>
#include <vector>

namespace pc {

namespace {

std::string Lower(std::string text) {
  // tolower is undefined for negative values other than EOF, which bytes above 0x7F become where
  // char is signed, hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

constexpr bool RowsInOrder() {
  for (size_t i = 0; i < std::size(kSoundFormats); ++i) {
    if (static_cast<size_t>(kSoundFormats[i].format) != i) return false;
  }
  return true;
}
// FormatRow uses the enum value as an index, so a misplaced row must stop the build.
static_assert(RowsInOrder(), "kSoundFormats is indexed by FileFormat");

// "a, b or c".
std::string Listed(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    // With three words, i = 1 gets a comma and i = 2, the last, gets "or"; a single word gets no
    // separator.
    if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
    text += words[i];
  }
  return text;
}

template <typename Pick>
std::string ListOf(Pick pick) {
  std::vector<std::string> words;
  for (const SoundFormat& row : kSoundFormats) {
    // A null pick leaves the row out, which is how the streaming lists skip formats.
    if (const char* word = pick(row)) words.push_back(word);
  }
  return Listed(words);
}

}  // namespace

const SoundFormat& FormatRow(FileFormat format) {
  return kSoundFormats[static_cast<size_t>(format)];
}

std::optional<FileFormat> FormatForName(const std::string& name) {
  const std::string lower = Lower(name);
  for (const SoundFormat& row : kSoundFormats) {
    if (lower == row.name) return row.format;
  }
  return std::nullopt;
}

std::optional<FileFormat> FormatForPath(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.find_last_of('/');
  // A dot before the last slash belongs to a folder: "a.b/c" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  const std::string extension = Lower(path.substr(dot));
  for (const SoundFormat& row : kSoundFormats) {
    if (extension == row.extension) return row.format;
  }
  return std::nullopt;
}

std::string FormatNames() {
  return ListOf([](const SoundFormat& row) { return row.name; });
}

std::string FormatExtensions() {
  return ListOf([](const SoundFormat& row) { return row.extension; });
}

std::string StreamingNames() {
  return ListOf([](const SoundFormat& row) { return row.streams ? row.name : nullptr; });
}

std::string StreamingTypeNames() {
  return ListOf([](const SoundFormat& row) { return row.streams ? row.typeName : nullptr; });
}

}  // namespace pc
