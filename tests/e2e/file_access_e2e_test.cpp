// The game opens no file of its own: its clips and font are built in. Run under strace through a start,
// a hit and a close, every file it or the libraries it loads open (or try to) is a system file or a
// library's per-user file, and none is in the project's tree or names the game or one of its assets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "harness/game_fixture.hpp"

namespace tessarix::e2e {
namespace {

namespace fs = std::filesystem;

// Where libraries may look, and why none of it is a file of the game's own.
const std::string_view system_prefixes[] = {
    "/usr/",    // shared libraries, the GL driver, X11 locale and compose tables, cursor themes, drirc.d
    "/lib/",    // the same libraries under the merged /lib link
    "/lib64/",  // the dynamic loader
    "/etc/",    // the loader's cache, locale aliases, passwd and nsswitch (a library finding the home directory)
    "/dev/",    // device nodes: /dev/null, the GPU render nodes a GL driver probes
    "/proc/",   // the kernel's view of the process: its file descriptors, its memory map (AddressSanitizer)
    "/sys/",    // the kernel's view of the machine: how many CPUs llvmpipe may use
    "/var/lib/dbus/machine-id",  // the machine's identity, read by a client library of SDL's
};

// Per-user files under $HOME that the libraries look for in every program. The test gives the game a
// home of its own, so the run neither depends on nor changes the user's.
const std::string_view home_entries[] = {
    ".cache/mesa_shader_cache",  // Mesa's cache of compiled shaders
    ".drirc",                    // Mesa's per-user driver options
    ".Xdefaults",                // Xlib's resource database (also .Xdefaults-<host>)
    ".XCompose",                 // Xlib's compose table for key input
    ".Xauthority",               // Xlib's credentials for the X server
    ".icons",                    // Xcursor's cursor themes
    ".local/share/icons",        // the same, where XDG puts them
};

bool is_within(const fs::path& path, const fs::path& dir) {
    const auto [dir_end, path_it] = std::mismatch(dir.begin(), dir.end(), path.begin(), path.end());
    return dir_end == dir.end();
}

bool is_allowed(const fs::path& path, const fs::path& home) {
    const std::string text = path.string();
    for (const std::string_view prefix : system_prefixes) {
        if (text.starts_with(prefix)) return true;
    }
    if (!is_within(path, home)) return false;
    const std::string below = path.lexically_relative(home).string();
    for (const std::string_view entry : home_entries) {
        if (below.starts_with(entry)) return true;
    }
    return false;
}

// The project's tree, an assets folder, the game's name or an asset's name in a path is the game
// reaching for a file of its own.
std::optional<std::string> names_the_game(const fs::path& path) {
    if (is_within(path, fs::path(TESSARIX_SOURCE_DIR).lexically_normal())) return "it is in the project's tree";
    for (const fs::path& part : path) {
        if (part == "assets") return "it is in an assets folder";
    }
    std::string lower = path.string();
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    for (const std::string_view name : {"tessarix", "sound_1.ogg", "sound_2.ogg", "sound_3.ogg", "sound_4.ogg",
                                        "sound_5.ogg", "sound_6.ogg", "score_font"}) {
        if (lower.find(name) != std::string::npos) return "it names '" + std::string(name) + "'";
    }
    return std::nullopt;
}

struct OpenedPath {
    fs::path path;
    std::string line;  // strace's line, for messages
};

// strace -f -y output: "<pid> openat(AT_FDCWD</cwd>, "<path>", ...) = <fd></resolved path>", calls split
// across threads resumed on a later "<... openat resumed>" line. Every requested path (made absolute
// against its directory descriptor or the working directory) and every path an open resolved to.
std::vector<OpenedPath> opened_paths(const fs::path& log, const fs::path& work_dir) {
    static const std::regex call(
        R"re((open|openat|openat2|creat)\((?:(?:AT_FDCWD|[0-9]+)<([^>]*)>, )?"((?:[^"\\]|\\.)*)")re");
    static const std::regex result(R"re(\) = [0-9]+<([^>]*)>\s*$)re");
    std::vector<OpenedPath> paths;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::smatch parts;
        if (std::regex_search(line, parts, call)) {
            const fs::path requested = parts[3].str();
            const fs::path base = parts[2].matched ? fs::path(parts[2].str()) : work_dir;
            paths.push_back({(requested.is_absolute() ? requested : base / requested).lexically_normal(), line});
        }
        // On the call's own line or on its "resumed" line; only the traced calls are logged.
        if (std::regex_search(line, parts, result)) {
            paths.push_back({fs::path(parts[1].str()).lexically_normal(), line});
        }
    }
    return paths;
}

class FileAccessE2eTest : public GameFixture {
protected:
    GameOptions game_options() const override {
        GameOptions options = native_game_options(TESSARIX_EXE);
        const std::string opens = "trace=open,openat,openat2,creat";
        options.command = {TESSARIX_STRACE, "-f", "-qq", "-y", "-e", opens, "-o", log_path().string(), TESSARIX_EXE};
        options.set_env["HOME"] = home_.path().string();
        // Mesa finds its cache through the password database rather than $HOME.
        options.set_env["XDG_CACHE_HOME"] = (home_.path() / ".cache").string();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XAUTHORITY", "XCURSOR_PATH",
                                 "MESA_SHADER_CACHE_DIR", "XCOMPOSEFILE", "XENVIRONMENT"}) {
            options.unset_env.emplace_back(name);
        }
        // LeakSanitizer stops the threads with ptrace at exit, which strace already holds; the other
        // end-to-end tests look for leaks.
        const char* asan = std::getenv("ASAN_OPTIONS");
        options.set_env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
        options.patience = 3 * default_wait;  // every open and thread start goes through strace
        return options;
    }

    [[nodiscard]] fs::path log_path() const { return scratch_.path() / "strace.txt"; }
    [[nodiscard]] const fs::path& home() const { return home_.path(); }

private:
    TempDir scratch_{"e2e-strace"};
    TempDir home_{"e2e-home"};
};

TEST_F(FileAccessE2eTest, OpensOnlySystemAndLibraryFiles) {
    const auto before = game().wait_for_frame([](const Frame& f) { return is_running_board(f.board); });
    ASSERT_TRUE(before) << game().describe();
    const Cell lit = cells_with(before->board, CellLook::Lit).front();
    const auto index = static_cast<std::size_t>(index_of(lit));
    ASSERT_TRUE(game().click_cell_until(lit, InputSource::mouse_button(1),
                                        [index](const Frame& f) { return f.board[index] == CellLook::Dark; }))
        << "no hit on " << lit << ": " << game().describe();
    expect_game_to_end();
    ASSERT_TRUE(game().request_close()) << game().x().last_error();
    ASSERT_EQ(game().wait_exit(), 0) << game().describe();

    const std::vector<OpenedPath> paths = opened_paths(log_path(), fs::current_path());
    // The shared libraries alone are dozens: a log without them was not written by a traced game.
    ASSERT_GT(paths.size(), 20u) << "strace logged too little in " << log_path();
    std::set<std::string> reported;
    for (const OpenedPath& opened : paths) {
        if (!reported.insert(opened.path.string()).second) continue;
        if (const auto why = names_the_game(opened.path)) {
            ADD_FAILURE() << "the game opened " << opened.path << ": " << *why << "\n  " << opened.line;
        } else if (!is_allowed(opened.path, home())) {
            ADD_FAILURE() << "the game opened " << opened.path << ", which is no system or library file\n  "
                          << opened.line;
        }
    }
}

}  // namespace
}  // namespace tessarix::e2e
