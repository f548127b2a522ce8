#pragma once
// Where wrapped text may break. A URL is read and copied as one word: the line breaking of
// the text engine would break it after each hyphen ("http://example.org/my-" then
// "file.zip"), and a reader then takes the first line for the whole address. A word joiner
// after each hyphen of a URL keeps it on one line (or breaks it only where the engine
// breaks a word without hyphens); the joiner draws nothing and is never part of the text a
// control gives back.

#include <string>

namespace toolbox {

// The text as it is laid out: a word joiner (U+2060) after every "-" of each word that holds
// "://".
std::string WithURLsUnbroken(const std::string& text);
// The text as it was given: the joiners taken out again.
std::string WithoutWordJoiners(const std::string& text);

}  // namespace toolbox
