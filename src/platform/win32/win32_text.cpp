// The UTF-8 to UTF-16 conversion, with MultiByteToWideChar.
#include "platform/win32/win32_text.hpp"

#include <windows.h>

#include <limits>

namespace tessarix {

std::wstring utf8_to_utf16(std::string_view text, bool* valid) {
    if (valid != nullptr) *valid = true;
    if (text.empty()) return {};
    // The call takes its size as an int, so only the first INT_MAX bytes of a longer text are
    // converted.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        text = text.substr(0, static_cast<std::size_t>(std::numeric_limits<int>::max()));
    }
    const int size = static_cast<int>(text.size());
    DWORD flags = MB_ERR_INVALID_CHARS;
    // With no output buffer the call only measures, and the flag makes any bad sequence fail it.
    int length = MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
    if (length <= 0) {
        // Not UTF-8 throughout: the same again with each bad sequence replaced.
        if (valid != nullptr) *valid = false;
        flags = 0;
        length = MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
        if (length <= 0) return {};
    }
    // The explicit size means length counts no terminator: the two bytes C3 A9 give length 1. The
    // second call must use the flags that measured, or the length may not fit.
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, flags, text.data(), size, wide.data(), length);
    return wide;
}

}  // namespace tessarix
