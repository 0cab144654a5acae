// The packages as a player gets them: the Debian package's files checked by Debian's own tools, unpacked into a
// scratch root and started from there on a private display; the Windows zip's contents and its exe.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness/game_fixture.hpp"
#include "harness/temp_dir.hpp"
#include "harness/wine.hpp"

namespace tessarix::e2e {
namespace {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string output;  // stdout, then stderr
};

RunResult run(std::vector<std::string> argv, Clock::duration limit = 180s) {
    ChildProcess child(ProcessSpec{.argv = std::move(argv)});
    const std::optional<int> status = child.wait_exit(Deadline(limit));
    if (!status) {
        child.kill_now();
        return {-1, "did not finish in time: " + child.describe()};
    }
    return {*status, child.stdout_text() + child.stderr_text()};
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every regular file under `root`, as paths relative to it.
std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).generic_string());
    return files;
}

// The keys of a desktop entry's [Desktop Entry] group.
std::map<std::string, std::string> desktop_entry_keys(const fs::path& file) {
    std::istringstream in(read_file(file));
    std::map<std::string, std::string> keys;
    std::string line;
    bool in_group = false;
    while (std::getline(in, line)) {
        if (line.starts_with('[')) {
            in_group = line == "[Desktop Entry]";
        } else if (in_group && line.find('=') != std::string::npos) {
            const auto equals = line.find('=');
            keys[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return keys;
}

// A PNG's width and height, from its header chunk.
std::optional<std::array<std::uint32_t, 2>> png_size(const fs::path& file) {
    const std::string bytes = read_file(file);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0 || bytes.compare(12, 4, "IHDR") != 0) return std::nullopt;
    const auto big_endian = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return std::array<std::uint32_t, 2>{big_endian(16), big_endian(20)};
}

constexpr const char* metainfo_file = "usr/share/metainfo/io.github.tessarix.tessarix.metainfo.xml";
constexpr const char* desktop_file = "usr/share/applications/tessarix.desktop";

// What the install rules put in the package, each with the mode it must have.
struct Installed {
    const char* path;
    const char* mode;
};
constexpr Installed installed_files[] = {
    {"usr/games/tessarix", "-rwxr-xr-x"},
    {desktop_file, "-rw-r--r--"},
    {metainfo_file, "-rw-r--r--"},
    {"usr/share/icons/hicolor/scalable/apps/tessarix.svg", "-rw-r--r--"},
    {"usr/share/icons/hicolor/48x48/apps/tessarix.png", "-rw-r--r--"},
    {"usr/share/icons/hicolor/128x128/apps/tessarix.png", "-rw-r--r--"},
    {"usr/share/icons/hicolor/256x256/apps/tessarix.png", "-rw-r--r--"},
    {"usr/share/man/man6/tessarix.6.gz", "-rw-r--r--"},
    {"usr/share/doc/tessarix/copyright", "-rw-r--r--"},
    {"usr/share/doc/tessarix/changelog.gz", "-rw-r--r--"},
};

// A package unpacked once for its suite into a scratch folder, on the suite's display. An unpacking that
// fails fails every test of the suite with its message.
class UnpackedPackageTest : public XvfbFixture {
public:
    static void TearDownTestSuite() {
        root_.reset();
        XvfbFixture::TearDownTestSuite();
    }

protected:
    // `command` runs in the scratch folder; `how_to_make` says how to make the package when it is missing.
    static void unpack(const std::vector<std::string>& command, const std::string& how_to_make) {
        XvfbFixture::SetUpTestSuite();
        root_ = std::make_unique<TempDir>("tessarix-package");
        ChildProcess unpacking(ProcessSpec{.argv = command, .work_dir = root_->path()});
        if (unpacking.wait_exit(Deadline(60s)) != 0)
            problem_ = unpacking.describe() + " failed (make the package with `" + how_to_make +
                       "`): " + unpacking.stderr_text();
    }
    void SetUp() override {
        XvfbFixture::SetUp();
        ASSERT_TRUE(problem_.empty()) << problem_;
    }
    [[nodiscard]] static fs::path unpacked() { return root_->path(); }

private:
    static inline std::unique_ptr<TempDir> root_;
    static inline std::string problem_;
};

class DebPackageTest : public UnpackedPackageTest {
public:
    static void SetUpTestSuite() { unpack({"dpkg-deb", "-x", TESSARIX_DEB_PACKAGE, "."}, "cpack --preset deb"); }

protected:
    [[nodiscard]] static fs::path root() { return unpacked(); }
};

TEST_F(DebPackageTest, HoldsWhatTheInstallRulesInstallWithTheirModesOwnedByRoot) {
    // The package's listing: modes, owners and paths of everything in it.
    const RunResult listing = run({"dpkg-deb", "-c", TESSARIX_DEB_PACKAGE});
    ASSERT_EQ(listing.status, 0) << listing.output;
    std::map<std::string, std::string> modes;
    std::istringstream lines(listing.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string mode, owner, size, date, time, path;
        fields >> mode >> owner >> size >> date >> time >> path;
        EXPECT_EQ(owner, "root/root") << line;
        if (mode.starts_with('d')) {
            EXPECT_EQ(mode, "drwxr-xr-x") << line;
        } else {
            modes[path.substr(path.starts_with("./") ? 2 : 0)] = mode;
        }
    }
    std::map<std::string, std::string> expected;
    for (const Installed& file : installed_files) expected[file.path] = file.mode;
    EXPECT_EQ(modes, expected);

    // The same files as `cmake --install` of the build the package was made from.
    const TempDir prefix("tessarix-install");
    const RunResult install =
        run({CMAKE_COMMAND, "--install", TESSARIX_PACKAGE_BUILD_DIR, "--prefix", (prefix.path() / "usr").string()});
    ASSERT_EQ(install.status, 0) << install.output;
    std::set<std::string> packaged;
    for (const auto& [path, mode] : modes) packaged.insert(path);
    EXPECT_EQ(files_under(prefix.path()), packaged);
}

TEST_F(DebPackageTest, IconsAreTheSizesTheirThemeFoldersSay) {
    for (const std::uint32_t size : {48U, 128U, 256U}) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const auto found = png_size(root() / "usr/share/icons/hicolor" / name / "apps/tessarix.png");
        ASSERT_TRUE(found.has_value()) << name << " is not a PNG";
        EXPECT_EQ(*found, (std::array<std::uint32_t, 2>{size, size})) << name;
    }
    const std::string svg = read_file(root() / "usr/share/icons/hicolor/scalable/apps/tessarix.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find(R"(viewBox="0 0 256 256")"), std::string::npos) << "the scalable icon must be square";
}

// Debian's validators, on the files as the package ships them.
struct Validation {
    const char* name;
    std::vector<std::string> command;  // the shipped file is appended
    const char* file;
};

TEST_F(DebPackageTest, DesktopEntryAndMetainfoPassTheirValidators) {
    const Validation validations[] = {
        {"desktop entry", {"desktop-file-validate"}, desktop_file},
        {"AppStream metainfo", {"appstreamcli", "validate", "--no-net"}, metainfo_file},
    };
    for (const Validation& validation : validations) {
        std::vector<std::string> command = validation.command;
        command.push_back((root() / validation.file).string());
        const RunResult result = run(command);
        EXPECT_EQ(result.status, 0) << validation.name << ":\n" << result.output;
        // desktop-file-validate exits 0 on warnings and hints, which a menu may still trip over.
        if (validation.command.front() == "desktop-file-validate") {
            EXPECT_EQ(result.output, "") << validation.name;
        }
    }
}

TEST_F(DebPackageTest, LintianFindsNeitherErrorsNorWarnings) {
    const RunResult result = run({"lintian", "--fail-on", "error,warning", TESSARIX_DEB_PACKAGE}, 300s);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.find("\nE: "), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("\nW: "), std::string::npos) << result.output;
}

TEST_F(DebPackageTest, CopyrightNamesTheFontTheSoundsAndEveryLicence) {
    const std::string copyright = read_file(root() / "usr/share/doc/tessarix/copyright");
    for (const char* expected : {"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
                                 "Files: assets/score_font.ttf", "The JetBrains Mono Project Authors",
                                 "License: OFL-1.1\n", " SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007\n",
                                 "sound_1.ogg to sound_6.ogg", "License: public-domain\n", "License: Expat\n"}) {
        EXPECT_NE(copyright.find(expected), std::string::npos) << "missing: " << expected;
    }
    // Continuation lines start with a space; an empty one is written " .".
    std::istringstream lines(copyright);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        EXPECT_NE(line, " ") << "line " << number << " must be \" .\"";
    }
}

TEST_F(DebPackageTest, DesktopEntryStartsTheUnpackedGameWhichShowsTheBoard) {
    const auto keys = desktop_entry_keys(root() / desktop_file);
    ASSERT_TRUE(keys.contains("Exec") && keys.contains("Icon") && keys.contains("StartupWMClass"));

    // Exec names a program the way a menu finds it: on the PATH a Debian user has, /usr/games included.
    const std::string exec = keys.at("Exec").substr(0, keys.at("Exec").find(' '));
    std::optional<fs::path> program;
    if (exec.starts_with('/')) {
        program = root() / exec.substr(1);
    } else {
        for (const char* dir : {"usr/local/bin", "usr/bin", "bin", "usr/local/games", "usr/games"})
            if (fs::exists(root() / dir / exec)) program = root() / dir / exec;
    }
    ASSERT_TRUE(program.has_value()) << "Exec=" << exec << " is in none of the PATH's folders in the package";
    EXPECT_TRUE((fs::status(*program).permissions() & fs::perms::others_exec) != fs::perms::none);

    // Icon is a theme name with an icon in the package's hicolor folders.
    const std::string icon = keys.at("Icon");
    EXPECT_FALSE(icon.find('/') != std::string::npos || icon.find('.') != std::string::npos)
        << "Icon=" << icon << " should be a name the icon theme looks up";
    for (const char* folder : {"scalable/apps", "48x48/apps", "128x128/apps", "256x256/apps"}) {
        const fs::path base = root() / "usr/share/icons/hicolor" / folder / icon;
        EXPECT_TRUE(fs::exists(fs::path(base).concat(".png")) || fs::exists(fs::path(base).concat(".svg")))
            << "no icon " << icon << " in " << folder;
    }

    // The unpacked game itself, started as the menu would start it, with its libraries from the system.
    GameSession game(display_name(), native_game_options(program->string()));
    ASSERT_TRUE(game.wait_until_ready()) << game.problem();
    EXPECT_EQ(game.x().window_class(game.window()), keys.at("StartupWMClass"))
        << "the menu could not tell the window belongs to the entry";
    ASSERT_TRUE(game.request_close());
    EXPECT_EQ(game.wait_exit(), 0) << game.describe();
}

// The Windows zip.
class WindowsZipTest : public UnpackedPackageTest {
public:
    static void SetUpTestSuite() {
        unpack({CMAKE_COMMAND, "-E", "tar", "xf", TESSARIX_WINDOWS_ZIP}, "cpack --preset windows-zip");
    }

protected:
    // Everything sits in one folder, so unzipping never scatters files.
    [[nodiscard]] static fs::path folder() { return unpacked() / "tessarix-0.1-windows-x64"; }
};

TEST_F(WindowsZipTest, HoldsTheExeAReadmeAndEveryLicenceInOneFolder) {
    EXPECT_EQ(files_under(unpacked()),
              (std::set<std::string>{"tessarix-0.1-windows-x64/COPYRIGHT.txt", "tessarix-0.1-windows-x64/README.txt",
                                     "tessarix-0.1-windows-x64/tessarix.exe"}));
    const std::string readme = read_file(folder() / "README.txt");
    const std::string copyright = read_file(folder() / "COPYRIGHT.txt");
    EXPECT_NE(readme.find("double-clicking tessarix.exe"), std::string::npos);
    EXPECT_NE(readme.find("Tessarix 0.1 for Windows"), std::string::npos);
    for (const char* expected : {"License: OFL-1.1\r\n", " SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007\r\n",
                                 "sound_1.ogg to sound_6.ogg", "License: public-domain\r\n", "License: Expat\r\n",
                                 // linked into the exe by the cross compiler
                                 "winpthreads", "License: ZPL-2.1\r\n", "GCC-exception-3.1"}) {
        EXPECT_NE(copyright.find(expected), std::string::npos) << "COPYRIGHT.txt lacks: " << expected;
    }
    // Windows line ends throughout, for the editors that still want them.
    for (const auto& [name, text] : {std::pair{"README.txt", &readme}, std::pair{"COPYRIGHT.txt", &copyright}}) {
        std::size_t lines = 0;
        std::size_t bare = 0;
        for (std::size_t at = 0; (at = text->find('\n', at)) != std::string::npos; ++at) {
            ++lines;
            if (at == 0 || (*text)[at - 1] != '\r') ++bare;
        }
        EXPECT_GT(lines, 10U) << name;
        EXPECT_EQ(bare, 0U) << name << " has lines ending in a bare line feed";
    }
}

TEST_F(WindowsZipTest, ExePassesTheWindowsExeCheck) {
    const RunResult check = run({CMAKE_COMMAND, "-DEXE=" + (folder() / "tessarix.exe").string(),
                                 std::string("-DOBJDUMP=") + TESSARIX_MINGW_OBJDUMP, "-P", TESSARIX_WINDOWS_EXE_CHECK});
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST_F(WindowsZipTest, ExeUnderWineShowsTheBoard) {
    ASSERT_NO_THROW(prepare_wine_prefix(TESSARIX_WINE_PREFIX));
    const TempDir alsa("tessarix-alsa");
    write_alsa_config(alsa.path() / "asound.conf", AlsaDefault::Discard);
    {
        GameSession game(display_name(), wine_game_options((folder() / "tessarix.exe").string(), TESSARIX_WINE_PREFIX,
                                                           alsa.path() / "asound.conf"));
        EXPECT_TRUE(game.wait_until_ready()) << game.problem();
        if (game.request_close()) {
            EXPECT_EQ(game.wait_exit(), 0) << game.describe();
        }
    }
    // Wine's desktop process stays with this display otherwise.
    stop_wineserver(TESSARIX_WINE_PREFIX);
}

}  // namespace
}  // namespace tessarix::e2e
