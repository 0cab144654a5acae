// Faults met at start-up: no display, no OpenGL 3.3 core context, no audio output, a damaged built-in
// clip. Each ends the game with status 101 and its one report on stderr, saying what and where, and
// nothing of the game is ever drawn: no window shows a single drawn pixel while it is mapped.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "draw_watch.hpp"
#include "harness/game_fixture.hpp"

namespace tessarix::e2e {
namespace {

std::vector<unsigned char> read_bytes(const std::filesystem::path& path) {
    const std::string text = read_text_file(path);
    return {text.begin(), text.end()};
}

// The number (from 1) of the Ogg page whose body holds byte `offset`, walking the pages by their
// headers alone; nothing when the byte is in a page's header or outside every page.
std::optional<std::size_t> page_body_holding(const std::vector<unsigned char>& ogg, std::size_t offset) {
    constexpr std::size_t header_size = 27;
    std::size_t start = 0;
    for (std::size_t number = 1; start + header_size <= ogg.size(); ++number) {
        const std::size_t segments = ogg[start + header_size - 1];
        const std::size_t body = start + header_size + segments;
        if (body > ogg.size()) return std::nullopt;
        std::size_t end = body;
        for (std::size_t i = 0; i < segments; ++i) end += ogg[start + header_size + i];
        if (offset < body) return std::nullopt;
        if (offset < end) return number;
        start = end;
    }
    return std::nullopt;
}

// What the damaged build must say: the clip and the page whose checksum no longer matches. Found from
// the two files themselves, which must differ in exactly one byte of one page's body.
std::string damaged_clip4_message() {
    const auto original = read_bytes(TESSARIX_CLIP4);
    const auto damaged = read_bytes(TESSARIX_DAMAGED_CLIP4);
    std::vector<std::size_t> differences;
    for (std::size_t i = 0; i < original.size() && i < damaged.size(); ++i) {
        if (original[i] != damaged[i]) differences.push_back(i);
    }
    if (original.size() != damaged.size() || differences.size() != 1) {
        ADD_FAILURE() << TESSARIX_DAMAGED_CLIP4 << " is not " << TESSARIX_CLIP4 << " with one byte changed";
        return "(no expected message)";
    }
    const auto page = page_body_holding(original, differences.front());
    if (!page) {
        ADD_FAILURE() << "byte " << differences.front()
                      << " of sound_4.ogg is not in a page body: choose another offset";
        return "(no expected message)";
    }
    return "sound_4.ogg is corrupt: page " + std::to_string(*page) + ": checksum mismatch";
}

// Whether a report's position is a real one: the place in the game's sources where it calls fatal_error.
// GCC points at the call's opening parenthesis, clang at the function's name.
bool is_fatal_error_call(const std::string& file, int line, int column) {
    constexpr std::string_view name = "fatal_error";
    const std::filesystem::path path(file);
    const auto sources = std::filesystem::path(TESSARIX_SOURCE_DIR) / "src";
    const bool in_sources = path.is_absolute() && !path.lexically_relative(sources).string().starts_with("..");
    if (!in_sources || line < 1 || column < 1) return false;
    std::istringstream text(read_text_file(path));
    std::string source_line;
    for (int number = 1; number <= line; ++number) {
        if (!std::getline(text, source_line)) return false;
    }
    const auto at = static_cast<std::size_t>(column - 1);
    const auto named_at = [&](std::size_t start) { return source_line.compare(start, name.size(), name) == 0; };
    return at <= source_line.size() && ((at >= name.size() && named_at(at - name.size())) || named_at(at));
}

struct StartupFault {
    const char* name;
    bool with_display;
    const char* executable;
    std::map<std::string, std::string> set_env;
    std::string (*message)();
    bool whole_message;  // else the message only starts so, the rest being the library's own words
};

void PrintTo(const StartupFault& fault, std::ostream* out) { *out << fault.name; }

const StartupFault startup_faults[] = {
    {"NoDisplay", false, TESSARIX_EXE, {}, [] { return std::string("Cannot open the display: "); }, false},
    {"NoGl33CoreContext",
     true,
     TESSARIX_EXE,
     {{"MESA_GL_VERSION_OVERRIDE", "3.2"}},
     [] { return std::string("Cannot create an OpenGL 3.3 core context: "); },
     false},
    {"NoAudioOutput",
     true,
     TESSARIX_EXE,
     {{"SDL_AUDIODRIVER", "no-such-driver"}},
     [] { return std::string("Cannot open the audio output: "); },
     false},
    {"DamagedClip4", true, TESSARIX_DAMAGED_CLIP4_EXE, {}, damaged_clip4_message, true},
};

class StartupFaultE2eTest : public XvfbFixture, public ::testing::WithParamInterface<StartupFault> {
protected:
    // The game, started on this suite's display or with none at all.
    [[nodiscard]] ChildProcess start_game(const char* executable, const std::map<std::string, std::string>& env,
                                          bool with_display = true) {
        GameOptions options = native_game_options(executable);
        for (const auto& [name, value] : env) options.set_env[name] = value;
        return ChildProcess(game_process_spec(options, with_display ? std::optional(display_name()) : std::nullopt,
                                              runtime_dir_.path()));
    }

private:
    TempDir runtime_dir_{"tessarix-runtime"};
};

TEST_P(StartupFaultE2eTest, EndsWithOneReportAndDrawsNothing) {
    const StartupFault& fault = GetParam();
    DrawWatch watch(display_name());
    ChildProcess game = start_game(fault.executable, fault.set_env, fault.with_display);
    ASSERT_EQ(game.wait_exit(Deadline()), 101) << game.describe() << "\nstderr:\n" << game.stderr_text();

    // Tessarix: fatal error in thread "main" at <file>:<line>:<column>: <message>\n, and nothing more.
    const std::string report = game.stderr_text();
    static const std::regex form(R"(Tessarix: fatal error in thread "main" at ([^\n]+):([0-9]+):([0-9]+): ([^\n]*)\n)");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(report, parts, form)) << "stderr is not one report:\n" << report;
    EXPECT_TRUE(is_fatal_error_call(parts[1].str(), std::stoi(parts[2].str()), std::stoi(parts[3].str())))
        << "the report's position " << parts[1].str() << ':' << parts[2].str() << ':' << parts[3].str()
        << " is not a fatal_error call in the game's sources";
    const std::string message = parts[4].str();
    const std::string expected = fault.message();
    if (fault.whole_message) {
        EXPECT_EQ(message, expected);
    } else {
        EXPECT_TRUE(message.starts_with(expected)) << "message: " << message;
        EXPECT_GT(message.size(), expected.size()) << "the message gives no reason";
    }

    watch.update();
    EXPECT_EQ(watch.draws_in_mapped_windows(), 0) << watch.describe();
}

INSTANTIATE_TEST_SUITE_P(Faults, StartupFaultE2eTest, ::testing::ValuesIn(startup_faults),
                         [](const auto& info) { return std::string(info.param.name); });

// The watch can fail the test above: a healthy game is seen drawing into its window.
TEST_F(StartupFaultE2eTest, WatchSeesAHealthyGameDraw) {
    DrawWatch watch(display_name());
    ChildProcess game = start_game(TESSARIX_EXE, {});
    const bool drew = wait_until(
        [&] {
            watch.update();
            return watch.draws_in_mapped_windows() > 0 || !game.running();
        },
        Deadline());
    EXPECT_TRUE(drew && game.running()) << game.describe() << "\nstderr:\n" << game.stderr_text();
    EXPECT_GT(watch.draws_in_mapped_windows(), 0) << watch.describe();
    bool titled = false;
    for (const WatchedWindow& window : watch.windows()) titled = titled || window.title == "Tessarix";
    EXPECT_TRUE(titled) << watch.describe();
    game.terminate();
}

}  // namespace
}  // namespace tessarix::e2e
