// The Windows backend's system services: the OS random seed (BCryptGenRandom with the system-preferred
// generator, bcrypt.dll) and unbuffered writes to the standard error handle.
// Built into tessarix_platform so that every program of the Windows build has them.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdint>

#include "platform/fatal.hpp"
#include "platform/random.hpp"

namespace tessarix {

std::uint64_t os_random_seed() {
    std::uint64_t seed = 0;
    const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&seed), sizeof seed,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) fatal_error("Cannot seed the random generator: BCryptGenRandom failed");
    return seed;
}

void write_standard_error(std::string_view text) {
    // A GUI program started without redirection has no standard error: the report then goes nowhere.
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    while (!text.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
        DWORD written = 0;
        if (WriteFile(handle, text.data(), chunk, &written, nullptr) == FALSE || written == 0) return;
        text.remove_prefix(written);
    }
}

}  // namespace tessarix
