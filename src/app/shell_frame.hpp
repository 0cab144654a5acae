// The game's side of the frame loop: what it draws and plays with, the first iteration's set-up, and
// each frame's resume of the game task and rendering of what it drew.
#pragma once

#include "app/frame_loop.hpp"
#include "audio/audio_layer.hpp"
#include "game/game_task.hpp"
#include "gfx/draw_list.hpp"
#include "gfx/gl_renderer.hpp"
#include "gfx/glyph_cache.hpp"

namespace tessarix {

class GameFrameHandler final : public FrameHandler {
public:
    // The renderer is ready on the window's context; the task is in Start.
    GameFrameHandler(GameTask& task, GlRenderer& renderer) : task_(task), renderer_(renderer) {}

    // The built-in font, and the audio output opened on the layer's mixer and started.
    void start(AudioDevice& audio_output) override;
    FrameOutcome run_frame(FrameInput& input) override;
    void context_lost() override;
    // A renderer that cannot be made again ends the game through the fatal report, as at start-up.
    void context_restored() override;

private:
    GameTask& task_;
    GlRenderer& renderer_;
    DrawList draw_;
    GlyphCache glyphs_;
    AudioLayer audio_;
    bool drawing_ = true;  // false while the context is lost
};

}  // namespace tessarix
