// The Windows backend's system services: the OS random seed (BCryptGenRandom with the system-preferred
// generator, bcrypt.dll), unbuffered writes to the standard error handle, and crashes reported.
// Built into tessarix_platform so that every program of the Windows build has them.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/fatal.hpp"
#include "platform/random.hpp"
#include "platform/win32/win32_text.hpp"

namespace tessarix {

namespace {

// GCC raises its C++ exceptions as system exceptions whose codes end in "GCC". One that nobody catches is
// let go on, as the C runtime's own filter does, so that the throw returns into std::terminate, which
// reports it with its message.
bool is_continuable_gcc_exception(const EXCEPTION_RECORD& record) {
    return (record.ExceptionCode & 0x00FFFFFFu) == 0x00474343u &&
           (record.ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0;
}

const char* exception_name(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: return "access violation";
        case EXCEPTION_IN_PAGE_ERROR: return "page not brought in";
        case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
        case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
        case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
        case EXCEPTION_INT_OVERFLOW: return "integer overflow";
        case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned data";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
        case EXCEPTION_BREAKPOINT: return "breakpoint";
        case STATUS_HEAP_CORRUPTION: return "heap corruption";
        case STATUS_STACK_BUFFER_OVERRUN: return "stack buffer overrun";
        default: return "system exception";
    }
}

// "The game crashed: exception 0xC0000005 (access violation writing 0x0000000000000008) at 0x00007FF6...".
std::string describe_crash(const EXCEPTION_RECORD& record) {
    char text[200];
    const auto at = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
    const auto code = static_cast<unsigned long>(record.ExceptionCode);
    if ((record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        record.NumberParameters >= 2) {
        const ULONG_PTR kind = record.ExceptionInformation[0];
        const char* doing = kind == 0 ? "reading" : kind == 8 ? "executing" : "writing";
        std::snprintf(text, sizeof text,
                      "The game crashed: exception 0x%08lX (%s %s 0x%016" PRIXPTR ") at 0x%016" PRIXPTR, code,
                      exception_name(record.ExceptionCode), doing,
                      static_cast<std::uintptr_t>(record.ExceptionInformation[1]), at);
    } else {
        std::snprintf(text, sizeof text, "The game crashed: exception 0x%08lX (%s) at 0x%016" PRIXPTR, code,
                      exception_name(record.ExceptionCode), at);
    }
    return text;
}

LONG WINAPI report_crash(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (is_continuable_gcc_exception(record)) return EXCEPTION_CONTINUE_EXECUTION;
    fatal_error(describe_crash(record));
}

}  // namespace

void route_crashes_to_fatal_report() {
    SetUnhandledExceptionFilter(report_crash);
    // A stack that overflowed leaves the filter little room: keep some for the report.
    ULONG reserve = 64 * 1024;
    SetThreadStackGuarantee(&reserve);
}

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
    const std::wstring wide = utf8_to_utf16(report);
    MessageBoxW(nullptr, wide.c_str(), L"Tessarix", MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
}

}  // namespace tessarix
