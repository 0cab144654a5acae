// HRESULTs in words for the reports that end the program.
#include "shell/win32/win32_com.hpp"

namespace tessarix {
namespace {

// Turns a failed step and its HRESULT into one printable UTF-8 line. describe_failure() asks the
// system for its wording, converts it with utf8_from_wide(), and falls back on hex_code() when no
// words are left.
std::string utf8_from_wide(const wchar_t* text, int length) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    // The first call measured the text and this one fills it. With an explicit length no
    // terminator is counted or written.
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

std::string hex_code(HRESULT result) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    const auto value = static_cast<unsigned long>(result);
    // Eight digits from the top four bits down, leading zeros kept: 1 gives 0x00000001.
    for (int shift = 28; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xFu];
    return text;
}

}  // namespace

std::string describe_failure(const char* step, HRESULT result) {
    wchar_t* message = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string words = length > 0 ? utf8_from_wide(message, static_cast<int>(length)) : std::string();
    // The system allocated this buffer; words already holds its own copy.
    if (message != nullptr) LocalFree(message);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
    return std::string(step) + ": " + (words.empty() ? hex_code(result) : words);
}

}  // namespace tessarix
