#pragma once
// A referer as a person or a script gives it: text to trim before it is escaped and read.

#include <string_view>

namespace values {

// The text without the white space around it: what a caller that escapes the text before
// it is read (RefererWithoutAccount) escapes; "  http://h/p" escaped whole would be the
// relative "%20%20http://h/p".
std::string_view TrimmedRefererText(std::string_view text);

}  // namespace values
