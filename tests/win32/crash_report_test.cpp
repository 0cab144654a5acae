// A crash the system hands back to the game (an access violation in the game, a driver or the audio thread)
// ends like every other fatal error: one report naming the thread, the exception's code and address, and
// status 101, not the system's error dialog. An exception nobody catches still gets its own report.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/fatal.hpp"
#include "whole_text_matcher.hpp"

namespace tessarix {
namespace {

// Writes where nothing is mapped; the address is read at run time, so the compiler cannot see the fault.
void write_to_nowhere() {
    volatile std::uintptr_t nowhere = 8;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
}

::testing::Matcher<const std::string&> one_crash_report(const std::string& thread, const std::string& what) {
    return testing::matches_whole("Tessarix: fatal error in thread \"" + thread + "\" at [^\\n]+:[0-9]+:[0-9]+: " +
                                  "The game crashed: " + what + " at 0x[0-9A-F]{16}\\n");
}

TEST(CrashReportDeathTest, AnAccessViolationOnTheMainThreadEndsWithTheReportAnd101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            route_terminate_to_fatal_report();
            write_to_nowhere();
        },
        ::testing::ExitedWithCode(fatal_exit_status),
        one_crash_report("main", "exception 0xC0000005 \\(access violation writing 0x0000000000000008\\)"));
}

TEST(CrashReportDeathTest, ACrashOnAnotherThreadNamesThatThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            route_terminate_to_fatal_report();
            std::thread audio([] { RaiseException(EXCEPTION_ILLEGAL_INSTRUCTION, 0, 0, nullptr); });
            audio.join();
        },
        ::testing::ExitedWithCode(fatal_exit_status),
        one_crash_report("<unnamed>", "exception 0xC000001D \\(illegal instruction\\)"));
}

// A C++ exception that no frame catches travels as a system exception too: the crash report lets it go on to
// std::terminate, whose report gives the exception's own message.
DWORD WINAPI throw_from_a_system_thread(void*) { throw std::runtime_error("the device thread gave up"); }

TEST(CrashReportDeathTest, AnExceptionNobodyCatchesKeepsItsOwnReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            route_terminate_to_fatal_report();
            const HANDLE thread = CreateThread(nullptr, 0, throw_from_a_system_thread, nullptr, 0, nullptr);
            WaitForSingleObject(thread, INFINITE);
        },
        ::testing::ExitedWithCode(fatal_exit_status),
        testing::matches_whole("Tessarix: fatal error in thread \"<unnamed>\" at [^\\n]+:[0-9]+:[0-9]+: "
                               "Uncaught exception: the device thread gave up\\n"));
}

}  // namespace
}  // namespace tessarix
