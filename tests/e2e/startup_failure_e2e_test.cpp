// Start-up failures: without a display, an OpenGL 3.3 core context or an audio output the game
// ends with status 101 and one report on stderr saying what and where.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>

#include "harness/game_fixture.hpp"

namespace tessarix::e2e {
namespace {

struct StartupFailure {
    const char* name;
    bool with_display;
    std::map<std::string, std::string> set_env;
    // Only the fixed start of the message; the test also demands some text after it, which may
    // vary by machine.
    const char* message_prefix;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failing case is printed as raw bytes.
void PrintTo(const StartupFailure& failure, std::ostream* out) { *out << failure.name; }

const StartupFailure startup_failures[] = {
    {"NoDisplay", false, {}, "Cannot open the display: "},
    {"NoGl33CoreContext", true, {{"MESA_GL_VERSION_OVERRIDE", "3.2"}}, "Cannot create an OpenGL 3.3 core context: "},
    {"NoAudioOutput", true, {{"SDL_AUDIODRIVER", "no-such-driver"}}, "Cannot open the audio output: "},
};

class StartupFailureE2eTest : public XvfbFixture, public ::testing::WithParamInterface<StartupFailure> {};

TEST_P(StartupFailureE2eTest, EndsWithStatus101AndOneReport) {
    const StartupFailure& failure = GetParam();
    GameOptions options = native_game_options(TESSARIX_EXE);
    for (const auto& [name, value] : failure.set_env) options.set_env[name] = value;
    const TempDir runtime_dir("tessarix-runtime");
    // Declared after runtime_dir, so it is destroyed first and the directory outlives the process
    // object.
    ChildProcess game(game_process_spec(options, failure.with_display ? std::optional(display_name()) : std::nullopt,
                                        runtime_dir.path()));
    ASSERT_EQ(game.wait_exit(Deadline()), 101) << game.describe() << "\nstderr:\n" << game.stderr_text();

    // thread 'main' panicked at <file>:<line>:<column>:\n<message>\n, and nothing more.
    const std::string report = game.stderr_text();
    // regex_match must consume the whole of stderr, so an extra line before or after the report
    // fails the test, as does a message spanning two lines.
    static const std::regex form(R"(thread 'main' panicked at ([^\n]+):([0-9]+):([0-9]+):\n([^\n]*)\n)");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(report, parts, form)) << "stderr is not one report:\n" << report;
    const std::string file = parts[1].str();
    // Searched, not matched whole, so leading directories are allowed: "src/main.cpp" passes on
    // "main.cpp".
    EXPECT_TRUE(std::regex_search(file, std::regex(R"([A-Za-z0-9_]+\.(cpp|hpp|cc|h)$)")))
        << "no source file name in '" << file << "'";
    EXPECT_GT(std::stoi(parts[2].str()), 0) << "line";
    EXPECT_TRUE(parts[4].str().starts_with(failure.message_prefix)) << "message: " << parts[4].str();
    // "Cannot open the display: " is 25 characters, so that case needs at least 26.
    EXPECT_GT(parts[4].str().size(), std::string_view(failure.message_prefix).size()) << "the message gives no reason";
}

// The name becomes the test's suffix, as in
// Causes/StartupFailureE2eTest.EndsWithStatus101AndOneReport/NoDisplay, so names must be unique,
// without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Causes, StartupFailureE2eTest, ::testing::ValuesIn(startup_failures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessarix::e2e
