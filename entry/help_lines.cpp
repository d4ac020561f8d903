/*
 * Builds one help entry as a term and its description, broken greedily into lines of at most 79
 * columns; HelpEntry splits the description at whitespace and AppendWrapped adds the finished
 * lines to the caller's text.
 */
#include "entry/help_lines.h"

#include <algorithm>
#include <sstream>

namespace entry {

void AppendWrapped(std::string& text, const std::string& term,
                   const std::vector<std::string>& words) {
  constexpr size_t kColumn = 21;
  constexpr size_t kWidth = 79;  // a line fits an 80-column terminal
  std::string line = "  " + term;
  // A term over 18 characters pushes its first description word right; one space always separates
  // them.
  line.resize(std::max(line.size() + 1, kColumn), ' ');
  bool first = true;
  for (const std::string& word : words) {
    // The first word of a line skips the width test, so an overlong word overflows instead of
    // leaving an empty line.
    if (!first && line.size() + 1 + word.size() > kWidth) {
      text += line + "\n";
      line = std::string(kColumn, ' ');
      first = true;
    }
    if (!first) line += ' ';
    line += word;
    first = false;
  }
  text += line + "\n";
}

std::string HelpEntry(const std::string& term, const std::string& description) {
  std::vector<std::string> words;
  std::istringstream in(description);
  for (std::string word; in >> word;) words.push_back(word);
  std::string text;
  AppendWrapped(text, term, words);
  return text;
}

}  // namespace entry
