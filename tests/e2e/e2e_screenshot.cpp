// Saves screenshots of the game for the docs as PPM: e2e_screenshot [out_dir] writes
// screenshot_fresh.ppm, screenshot_combo.ppm and screenshot_game_over.ppm. Runs the game in a
// private Xvfb, so it works on a machine without a screen.
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "harness/game_inputs.hpp"
#include "harness/game_session.hpp"
#include "harness/overlay_reader.hpp"
#include "harness/xvfb_server.hpp"

namespace tessarix::e2e {
namespace {

constexpr Cell score_cell{0, 0};

// The combo picture wants the meter well past red, which ends at a fifth of the board.
constexpr double combo_shot_meter_share = 0.3;
constexpr int max_combo_hits = 40;

struct Failure {
    std::string what;
};

// The first cell with the look other than the score's, whose digits the disc would cover.
Cell pick(const Frame& frame, CellLook look) {
    for (const Cell cell : cells_with(frame.board, look))
        if (!(cell == score_cell)) return cell;
    throw Failure{"no cell to pick on the board:\n" + to_text(frame.board)};
}

Frame save(GameSession& game, const std::optional<Frame>& frame, const std::filesystem::path& path) {
    if (!frame) throw Failure{"cannot grab the window: " + game.describe()};
    frame->image.save_ppm(path);
    std::cout << "saved " << path.string() << " (" << frame->image.width() << " x " << frame->image.height() << ")\n";
    return *frame;
}

// Hits lit cells one after another, quickly, until the meter bar is long.
Frame build_combo(GameSession& game, Frame frame) {
    const int board_size = game.geometry().board_size();
    const int meter_row = StripGeometry(board_size).meter_row();
    const int wanted_end = static_cast<int>(board_size * combo_shot_meter_share);
    for (int hits = 0; hits < max_combo_hits; ++hits) {
        const Cell target = pick(frame, CellLook::Lit);
        auto shown = game.click_cell_until(target, left_button, [target](const Frame& f) {
            return look_of(f, target) == CellLook::Dark && is_running_board(f.board);
        });
        if (!shown) throw Failure{"a hit showed nothing: " + game.describe()};
        frame = std::move(*shown);
        if (bar_end(frame.image, meter_row, board_size) >= wanted_end) return frame;
    }
    throw Failure{"the meter bar never grew to " + std::to_string(wanted_end) + " px; the hits came too slowly"};
}

void take_screenshots(const std::filesystem::path& out_dir) {
    XvfbServer server;
    GameOptions options = native_game_options(TESSARIX_EXE);
    // The meter drains between hits; short holds keep the hits coming faster than it drains.
    options.click_hold = 60ms;
    GameSession game(server.display_name(), options);
    if (!game.wait_until_ready()) throw Failure{game.problem()};

    // The disc on a dark cell, as in play.
    const auto start = game.grab_frame();
    if (!start) throw Failure{"cannot grab the window: " + game.describe()};
    const Cell rest = pick(*start, CellLook::Dark);
    game.point_at(rest);
    const Point centre = game.geometry().centre(rest);
    const auto fresh =
        game.wait_for_frame([&](const Frame& f) { return shows_disc_at(f.image, centre, dark_cell_colour); });
    if (!fresh) throw Failure{"the disc never showed on a dark cell: " + game.describe()};
    save(game, fresh, out_dir / "screenshot_fresh.ppm");

    const Frame combo = save(game, build_combo(game, *start), out_dir / "screenshot_combo.ppm");

    const Cell dark = pick(combo, CellLook::Dark);
    const auto over = game.click_cell_until(dark, left_button, [dark](const Frame& f) {
        return look_of(f, dark) == CellLook::Wrong && f.background == BackgroundLook::GameOverTint;
    });
    if (!over) throw Failure{"a miss did not end the game: " + game.describe()};
    save(game, over, out_dir / "screenshot_game_over.ppm");
}

}  // namespace
}  // namespace tessarix::e2e

int main(int argc, char** argv) {
    using namespace tessarix::e2e;
    const std::filesystem::path out_dir = argc > 1 ? argv[1] : ".";
    try {
        take_screenshots(out_dir);
        return 0;
    } catch (const Failure& failure) {
        std::cerr << "e2e_screenshot: " << failure.what << '\n';
    } catch (const std::exception& error) {
        std::cerr << "e2e_screenshot: " << error.what() << '\n';
    }
    return 1;
}
