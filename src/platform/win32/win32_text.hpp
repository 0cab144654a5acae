// Text as Windows' wide (UTF-16) functions take it: the one conversion from the game's UTF-8 strings.
#pragma once

#include <string>
#include <string_view>

namespace tessarix {

// Converts UTF-8 to UTF-16. A byte sequence that is not UTF-8 becomes U+FFFD, so that a report still shows
// everything around it; `valid`, when given, says whether the text had none.
[[nodiscard]] std::wstring utf8_to_utf16(std::string_view text, bool* valid = nullptr);

}  // namespace tessarix
