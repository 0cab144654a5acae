// Checks of the end-to-end harness on its own: the parts a false pass in a game test would
// hide (environment handling, exit statuses, reading the board off an image).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "harness/board_reader.hpp"
#include "harness/child_process.hpp"
#include "harness/image.hpp"

namespace tessarix::e2e {
namespace {

// Covers the three fates of a variable: passed on from the parent, removed, and added for the
// child alone.
TEST(ChildProcessTest, AppliesEnvironmentChangesAndReportsStatusAndOutput) {
    ::setenv("TESSARIX_E2E_INHERITED", "from parent", 1);
    ::setenv("TESSARIX_E2E_REMOVED", "should vanish", 1);
    // ${NAME-unset}, without a colon, gives "unset" only when the variable does not exist, so a
    // variable that was merely emptied would fail the comparison.
    ChildProcess child(ProcessSpec{
        .argv = {"sh", "-c",
                 "echo \"${TESSARIX_E2E_INHERITED}|${TESSARIX_E2E_REMOVED-unset}|${TESSARIX_E2E_ADDED}\"; "
                 "echo to-stderr >&2; exit 7"},
        .set_env = {{"TESSARIX_E2E_ADDED", "added"}},
        .unset_env = {"TESSARIX_E2E_REMOVED"},
    });
    EXPECT_EQ(child.wait_exit(Deadline()), 7);
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.stdout_text(), "from parent|unset|added\n");
    EXPECT_EQ(child.stderr_text(), "to-stderr\n");
}

// The sleep far outlasts the 50 ms deadline, so the first wait must return nothing, and the status
// after the kill shows that the child was still there to be killed.
TEST(ChildProcessTest, ReportsDeathBySignalAndEndsAChildThatRunsOn) {
    ChildProcess child(ProcessSpec{.argv = {"sleep", "60"}});
    EXPECT_TRUE(child.running());
    EXPECT_EQ(child.wait_exit(Deadline(50ms)), std::nullopt);
    child.kill_now();
    // Death by a signal is reported as shells do it, 128 plus the signal number: SIGKILL is 9, so
    // 137.
    EXPECT_EQ(child.wait_exit(Deadline()), 128 + 9);
}

// A failed start has to surface as an exception from the constructor, not as an exit status that a
// test might overlook.
TEST(ChildProcessTest, RefusesAProgramThatDoesNotExist) {
    EXPECT_THROW(ChildProcess(ProcessSpec{.argv = {"/nonexistent/tessarix-e2e-no-such-program"}}), std::runtime_error);
}

// Paints a board the way the game draws it, so the reader is checked against known looks.
Image paint_board(int width, int height, const BoardLooks& looks, bool game_over) {
    // Lays a reddish overlay of 32/255 opacity over each colour, with integer division. The grey
    // 130, 130, 130 becomes 145, 129, 129, black becomes 32, 16, 16 and white becomes 255, 239,
    // 239.
    const auto tint = [game_over](Rgb c) -> Rgb {
        if (!game_over) return c;
        const auto mix = [](int under, int over) { return static_cast<std::uint8_t>((under * 223 + over * 32) / 255); };
        return {mix(c.r, 255), mix(c.g, 128), mix(c.b, 128)};
    };
    // The background covers the whole image first; what no cell paints over, such as the gaps
    // between cells, keeps it.
    Image image(width, height, tint({130, 130, 130}));
    const BoardGeometry geometry = BoardGeometry::of_window(width, height);
    for (int index = 0; index < board_cells; ++index) {
        const Cell cell = cell_at_index(index);
        // Looks other than Lit and Wrong are painted black, Unclear included.
        const Rgb colour = looks[static_cast<std::size_t>(index)] == CellLook::Lit     ? Rgb{255, 255, 255}
                           : looks[static_cast<std::size_t>(index)] == CellLook::Wrong ? Rgb{229, 40, 56}
                                                                                       : Rgb{0, 0, 0};
        // Each cell is inset by the margin on all four sides, so neighbours are two margins apart.
        const double x0 = cell.column * geometry.pitch() + geometry.margin();
        const double y0 = cell.row * geometry.pitch() + geometry.margin();
        const double x1 = (cell.column + 1) * geometry.pitch() - geometry.margin();
        const double y1 = (cell.row + 1) * geometry.pitch() - geometry.margin();
        // Adding 0.5 before the cast rounds to the nearest pixel, as the coordinates are not
        // negative: 12.6 becomes 13, not 12.
        image.fill_rect(static_cast<int>(x0 + 0.5), static_cast<int>(y0 + 0.5), static_cast<int>(x1 + 0.5),
                        static_cast<int>(y1 + 0.5), tint(colour));
    }
    return image;
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct BoardCase {
    const char* name;
    int width;
    int height;
    bool game_over;
};

class BoardReaderTest : public ::testing::TestWithParam<BoardCase> {};

// A wrong cell is painted only in the tinted cases. Boards are compared as text so that a failure
// prints both of them.
TEST_P(BoardReaderTest, ReadsEveryCellAndTheBackground) {
    const BoardCase& c = GetParam();
    BoardLooks looks{};
    looks.fill(CellLook::Dark);
    looks[1] = looks[6] = looks[15] = CellLook::Lit;
    if (c.game_over) looks[12] = CellLook::Wrong;
    const Image image = paint_board(c.width, c.height, looks, c.game_over);
    EXPECT_EQ(to_text(read_board(image)), to_text(looks));
    EXPECT_EQ(read_background(image), c.game_over ? BackgroundLook::GameOverTint : BackgroundLook::Plain);
}

// Besides the 640 by 660 window, the sizes include one much wider than tall and one taller than
// wide.
INSTANTIATE_TEST_SUITE_P(Layouts, BoardReaderTest,
                         ::testing::Values(BoardCase{"Initial", 640, 660, false},
                                           BoardCase{"InitialOver", 640, 660, true},
                                           BoardCase{"WideOver", 1000, 417, true}, BoardCase{"Small", 203, 300, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BoardReaderTest, CallsAMixedOrForeignPatchUnclear) {
    BoardLooks looks{};
    looks.fill(CellLook::Dark);
    Image image = paint_board(640, 660, looks, false);
    // Must describe the same layout that paint_board gets from of_window(640, 660), or the pixels
    // changed below would land elsewhere.
    const BoardGeometry geometry(640);
    const Point cell0 = geometry.sample_point({0, 0});
    image.set(cell0.x + 1, cell0.y, {255, 255, 255});  // one odd pixel in the patch
    const Point cell1 = geometry.sample_point({1, 0});
    image.fill_rect(cell1.x - 5, cell1.y - 5, cell1.x + 5, cell1.y + 5, {40, 200, 40});  // green overlay
    const BoardLooks read = read_board(image);
    EXPECT_EQ(read[0], CellLook::Unclear);
    EXPECT_EQ(read[1], CellLook::Unclear);
    // An untouched cell still reads as dark, so the damage stays with the two cells that were
    // altered.
    EXPECT_EQ(read[2], CellLook::Dark);
    EXPECT_FALSE(is_running_board(read));
}

TEST(ImageTest, SavesBinaryPpm) {
    Image image(2, 1);
    image.set(0, 0, {1, 2, 3});
    image.set(1, 0, {250, 251, 252});
    const auto path = std::filesystem::path(::testing::TempDir()) / "tessarix-e2e-image-test.ppm";
    image.save_ppm(path);
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // 17 bytes are 11 of header and two pixels of 3 bytes each.
    EXPECT_EQ(bytes, std::string("P6\n2 1\n255\n\x01\x02\x03\xfa\xfb\xfc", 17));
    // Reached even when the comparison fails, because EXPECT_EQ does not end the test.
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace tessarix::e2e
