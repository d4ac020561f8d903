#pragma once
// The lines of --help: an option's term, then its description wrapped under the description
// column.
#include <string>
#include <vector>

namespace entry {

// Appends the term and the words to the text, wrapped under the description column.
void AppendWrapped(std::string& text, const std::string& term,
                   const std::vector<std::string>& words);
// The same for a description given as one text, split at its spaces.
std::string HelpEntry(const std::string& term, const std::string& description);

}  // namespace entry
