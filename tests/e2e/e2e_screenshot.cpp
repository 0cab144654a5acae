// Saves a screenshot of a fresh game as PPM (for the README): e2e_screenshot [out.ppm].
// Runs the game in a private Xvfb, so it works on a machine without a screen.
#include <exception>
#include <iostream>

#include "harness/game_session.hpp"
#include "harness/xvfb_server.hpp"

int main(int argc, char** argv) {
    using namespace tessarix::e2e;
    const std::filesystem::path out = argc > 1 ? argv[1] : "tessarix.ppm";
    try {
        XvfbServer server;
        GameSession game(server.display_name(), native_game_options(TESSARIX_EXE));
        if (!game.wait_until_ready()) {
            std::cerr << "e2e_screenshot: " << game.problem() << '\n';
            return 1;
        }
        // The pointer marker on a dark cell, as in play.
        const auto frame = game.grab_frame();
        if (frame) {
            const auto dark = cells_with(frame->board, CellLook::Dark);
            if (!dark.empty()) game.point_at(dark.front());
        }
        sleep_for(game.options().click_hold);
        const auto shot = game.grab_frame();
        if (!shot) {
            std::cerr << "e2e_screenshot: cannot grab the window: " << game.describe() << '\n';
            return 1;
        }
        shot->image.save_ppm(out);
        std::cout << "saved " << out.string() << " (" << shot->image.width() << " x " << shot->image.height() << ")\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "e2e_screenshot: " << error.what() << '\n';
        return 1;
    }
}
