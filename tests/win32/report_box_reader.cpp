// For the Wine tests: finds the message box in which tessarix.exe shows its fatal report and prints the X11
// window Wine made for it (hexadecimal, one line), then the box's text in UTF-8. Status 1 while there is none.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// A message box's own text is the dialog's static control with this id.
constexpr int message_text_id = 0xFFFF;

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

// Straight to the handle: the C runtime's text mode would turn each line break into two.
bool write_out(const std::string& text) {
    DWORD written = 0;
    return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
                     nullptr) != FALSE &&
           written == text.size();
}

}  // namespace

int main() {
    const HWND box = FindWindowW(L"#32770", L"Tessarix");  // the dialog class every message box has
    if (box == nullptr) return 1;
    std::wstring text(8192, L'\0');
    const UINT length = GetDlgItemTextW(box, message_text_id, text.data(), static_cast<int>(text.size()));
    text.resize(length);
    // Wine's X11 driver keeps the X window of each top-level window in this property.
    const auto x_window = reinterpret_cast<std::uintptr_t>(GetPropW(box, L"__wine_x11_whole_window"));
    char line[32];
    std::snprintf(line, sizeof line, "%llx\n", static_cast<unsigned long long>(x_window));
    return write_out(line + utf8(text)) ? 0 : 2;
}
