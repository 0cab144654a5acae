// The Windows backend's system services: the OS random seed (BCryptGenRandom with the system-preferred
// generator, bcrypt.dll) and unbuffered writes to the standard error handle.
// Built into tessarix_platform so that every program of the Windows build has them.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/fatal.hpp"
#include "platform/random.hpp"

namespace tessarix {

std::uint64_t os_random_seed() {
    std::uint64_t seed = 0;
    const NTSTATUS status =
        BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&seed), sizeof seed, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) fatal_error("Cannot seed the random generator: BCryptGenRandom failed");
    return seed;
}

bool write_standard_error(std::string_view text) {
    // A GUI program started from Explorer has no standard error.
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    while (!text.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
        DWORD written = 0;
        if (WriteFile(handle, text.data(), chunk, &written, nullptr) == FALSE || written == 0) return false;
        text.remove_prefix(written);
    }
    return true;
}

// The player sees the report instead of a window that flashes and vanishes. The box blocks until it is
// dismissed; the process then exits with the fatal status as always.
void show_report_without_standard_error(std::string_view report) {
    std::wstring wide;
    const int length = MultiByteToWideChar(CP_UTF8, 0, report.data(), static_cast<int>(report.size()), nullptr, 0);
    if (length > 0) {
        wide.resize(static_cast<std::size_t>(length));
        MultiByteToWideChar(CP_UTF8, 0, report.data(), static_cast<int>(report.size()), wide.data(), length);
    }
    MessageBoxW(nullptr, wide.c_str(), L"Tessarix", MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
}

}  // namespace tessarix
