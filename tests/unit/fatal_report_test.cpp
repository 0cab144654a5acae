// The one way out after an unrecoverable error, through every door into it:
// fatal_error itself, an exception nobody catches, an exception leaving a
// noexcept function or a thread, and std::terminate. Each must end with exactly
// one report on stderr and exit status 101. Built for Linux and for Windows; the
// browser build, which has no processes to end, checks the report's text alone.
#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/fatal.hpp"
#include "whole_text_matcher.hpp"

namespace tessarix {
namespace {

#if GTEST_HAS_DEATH_TEST

// The whole of stderr is one report: its first line names the thread and a
// position in this program's sources, then comes the message.
::testing::Matcher<const std::string&> whole_report(const std::string& thread, const std::string& location,
                                                    const std::string& message) {
    return testing::matches_whole("Tessarix: fatal error in thread \"" + thread + "\" at " + location +
                                  ":[0-9]+: " + message + "\n");
}

// An exception reaching a noexcept boundary, as one from deep inside a frame
// would.
void across_noexcept(void (*work)()) noexcept { work(); }

struct TerminateCase {
    const char* name;
    void (*run)();
    const char* thread;
    const char* message;  // a regular expression
};

void PrintTo(const TerminateCase& c, std::ostream* out) { *out << c.name; }

const TerminateCase terminate_cases[] = {
    {"RuntimeErrorThroughNoexcept", [] { across_noexcept([] { throw std::runtime_error("the frame went wrong"); }); },
     "main", "Uncaught exception: the frame went wrong"},
    {"BadAllocThroughNoexcept", [] { across_noexcept([] { throw std::bad_alloc(); }); }, "main",
     "Uncaught exception: .*bad_alloc.*"},
    {"NotAStdException", [] { across_noexcept([] { throw 42; }); }, "main",
     "Uncaught exception that is not a std::exception"},
    {"TerminateCalledDirectly", [] { std::terminate(); }, "main", "std::terminate was called without an exception"},
    {"SystemErrorLeavingAThread",
     [] {
         std::thread worker([] {
             throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                     "starting the mixer");
         });
         worker.join();
     },
     "<unnamed>", "Uncaught exception: starting the mixer: .*"},
};

class TerminateTest : public ::testing::TestWithParam<TerminateCase> {};

TEST_P(TerminateTest, EndsWithOneReportAndStatus101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TerminateCase& c = GetParam();
    EXPECT_EXIT(
        {
            route_terminate_to_fatal_report();
            c.run();
        },
        ::testing::ExitedWithCode(fatal_exit_status), whole_report(c.thread, "[^\\n]+:[0-9]+", c.message));
}

INSTANTIATE_TEST_SUITE_P(Fatal, TerminateTest, ::testing::ValuesIn(terminate_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FatalError, WritesTheReportAtTheCallersPosition) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int line = __LINE__ + 1;
    EXPECT_EXIT(fatal_error("Cannot open the audio output: no device"), ::testing::ExitedWithCode(fatal_exit_status),
                whole_report("main", "[^\\n]*fatal_report_test\\.cpp:" + std::to_string(line),
                             "Cannot open the audio output: no device"));
}

#endif  // GTEST_HAS_DEATH_TEST

// Takes its caller's position the way fatal_error does, through a default argument.
SourcePosition position_of_call(const SourcePosition& where = SourcePosition::current()) { return where; }

TEST(FatalReport, NamesTheCallersPosition) {
    const unsigned line = __LINE__ + 1;
    const SourcePosition calls[] = {position_of_call(), position_of_call()};
    for (const SourcePosition& call : calls) {
        EXPECT_TRUE(std::string_view(call.file_name()).ends_with("fatal_report_test.cpp")) << call.file_name();
        EXPECT_EQ(call.line(), line);
    }
    EXPECT_LT(calls[0].column(), calls[1].column());
}

TEST(FatalReport, EndsWithExactlyOneLineBreak) {
    const SourcePosition here = SourcePosition::current();
    const std::string prefix = "Tessarix: fatal error in thread \"main\" at " + std::string(here.file_name()) + ":" +
                               std::to_string(here.line()) + ":" + std::to_string(here.column()) + ": ";
    EXPECT_EQ(format_fatal_report("WGL: ARB_create_context required!\n", here),
              prefix + "WGL: ARB_create_context required!\n");
    EXPECT_EQ(format_fatal_report("sound_4.ogg is corrupt: page 3: checksum mismatch", here),
              prefix + "sound_4.ogg is corrupt: page 3: checksum mismatch\n");
}

}  // namespace
}  // namespace tessarix
