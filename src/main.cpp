// Tessarix: the window the game asks for, the game task, and the shell that runs them.
#include "app/shell.hpp"
#include "game/game_task.hpp"
#include "game/game_window.hpp"

int main() {
    const tessarix::WindowConfig config = tessarix::window_config();
    // Handed to the shell, which owns it for the whole run; it never finishes.
    tessarix::GameTask task;
    tessarix::run_shell(config, task);
    return 0;
}
