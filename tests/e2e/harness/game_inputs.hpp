// The game's inputs as a player reaches them, and what a frame shows of one cell: the words the end-to-end
// tests are written in.
#pragma once

#include <X11/keysym.h>

#include <cstddef>

#include "harness/game_session.hpp"

namespace tessarix::e2e {

inline const InputSource left_button = InputSource::mouse_button(1);
inline const InputSource middle_button = InputSource::mouse_button(2);
inline const InputSource right_button = InputSource::mouse_button(3);
inline const InputSource key_z = InputSource::key(XK_z);
inline const InputSource key_x = InputSource::key(XK_x);
inline const InputSource key_space = InputSource::key(XK_space);

[[nodiscard]] inline CellLook look_of(const Frame& frame, Cell cell) {
    return frame.board[static_cast<std::size_t>(index_of(cell))];
}

}  // namespace tessarix::e2e
