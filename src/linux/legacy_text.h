#pragma once

#include <string>
#include <string_view>

namespace nimbrel::linux_desktop {

// The text forms X programs from before UTF-8 ask for, written as GTK writes them, so that
// such a program pastes what it pasted before: "STRING" in ISO 8859-1, "text/plain" in ASCII
// with CR LF line ends. A character the set lacks is written as a \uXXXX (or \UXXXXXXXX) escape.
// Bytes that are not UTF-8 are read as U+FFFD.
std::string latin1_text(std::string_view utf8);
std::string ascii_plain_text(std::string_view utf8);

}  // namespace nimbrel::linux_desktop
