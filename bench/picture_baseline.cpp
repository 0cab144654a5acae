// The baseline that draws what the game draws: the baselines' window showing the picture of a game in play (16
// cells, the meter and time bars, a three-digit score, the cursor disc) as cheaply as GL allows: one static
// vertex buffer, made again only when the drawable's size changes, a shader that passes a colour through,
// no blending, one draw call a frame.
#include <SDL_opengl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "baseline_window.hpp"

namespace {

using namespace tessarix;

constexpr const char* program_name = "picture_baseline";

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

// The game's colours as they reach the window. The score and the disc are translucent in the game; here they
// are drawn opaque in the colour they blend to over the dark cell beneath them, so nothing needs blending.
constexpr float background_grey = 0.51f;
constexpr Rgb dark_cell{0, 0, 0};
constexpr Rgb lit_cell{255, 255, 255};
constexpr Rgb meter_yellow{252, 249, 0};  // a combo between 0.2 and 0.4
constexpr Rgb time_white{255, 255, 255};
constexpr Rgb score_over_dark{64, 64, 128};  // (128, 128, 255) at alpha 128
constexpr Rgb disc_over_dark{48, 192, 48};   // (64, 255, 64) at alpha 192

// A game in play, as in docs/screenshot_combo.png: three lit cells, the meter at 0.3, the clock at 0.95.
constexpr std::array<std::array<int, 2>, 3> lit_cells{{{2, 1}, {2, 3}, {3, 3}}};
constexpr float meter_fill = 0.3f;
constexpr float time_fill = 0.95f;
constexpr int score_digits = 3;
constexpr int disc_segments = 20;

// Position in clip space, colour as normalised bytes; opaque, so no alpha.
struct BaselineVertex {
    float x = 0.0f;
    float y = 0.0f;
    Rgb colour;
};

struct Picture {
    float width = 0.0f;
    float height = 0.0f;
    std::vector<BaselineVertex> vertices;
};

// Window pixels, y down, into clip space.
void add_vertex(Picture& picture, float x, float y, Rgb colour) {
    picture.vertices.push_back({x / picture.width * 2.0f - 1.0f, 1.0f - y / picture.height * 2.0f, colour});
}

void add_rect(Picture& picture, float x, float y, float w, float h, Rgb colour) {
    for (const auto& [cx, cy] : {std::array{x, y}, std::array{x + w, y}, std::array{x + w, y + h}, std::array{x, y},
                                 std::array{x + w, y + h}, std::array{x, y + h}}) {
        add_vertex(picture, cx, cy, colour);
    }
}

void add_disc(Picture& picture, float centre_x, float centre_y, float radius, Rgb colour) {
    const auto rim = [&](int i) {
        const float angle = static_cast<float>(i) / disc_segments * 2.0f * std::numbers::pi_v<float>;
        add_vertex(picture, centre_x + radius * std::cos(angle), centre_y + radius * std::sin(angle), colour);
    };
    for (int i = 0; i < disc_segments; ++i) {
        add_vertex(picture, centre_x, centre_y, colour);
        rim(i);
        rim(i + 1);
    }
}

bool is_lit(int column, int row) {
    for (const auto& [c, r] : lit_cells) {
        if (c == column && r == row) return true;
    }
    return false;
}

// The game's layout at this size: the board fills the smaller side from the top-left corner; cells are a
// quarter of it less a gap of board/100; the bars, board/64 high, stand under it; the score's digits are
// half an em tall (em = board/5) from 20 pixels below the top, 7/16 em apart, the first 20 + em/16 from the
// left; the disc, radius board/50, stands where the pointer would, over a dark cell.
Picture picture_at(int width, int height) {
    Picture picture{static_cast<float>(width), static_cast<float>(height), {}};
    const float board = std::min(picture.width, picture.height);
    const float pitch = board / 4.0f;
    const float gap = board / 100.0f;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            add_rect(picture, column * pitch + gap / 2.0f, row * pitch + gap / 2.0f, pitch - gap, pitch - gap,
                     is_lit(column, row) ? lit_cell : dark_cell);
        }
    }
    const float bar_height = board / 64.0f;
    add_rect(picture, gap / 2.0f, board, meter_fill * board, bar_height, meter_yellow);
    add_rect(picture, gap / 2.0f, board + bar_height, time_fill * board, bar_height, time_white);
    const float em = static_cast<float>(static_cast<int>(std::min(board, 65535.0f)) / 5);
    const float baseline = board / 10.0f + 20.0f;
    for (int digit = 0; digit < score_digits; ++digit) {
        add_rect(picture, 20.0f + em / 16.0f + digit * em * 7.0f / 16.0f, baseline - em / 2.0f, em * 11.0f / 32.0f,
                 em / 2.0f, score_over_dark);
    }
    add_disc(picture, board * 0.375f, board * 0.125f, board / 50.0f, disc_over_dark);
    return picture;
}

constexpr const char* vertex_shader_source = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec3 colour;
out vec3 frag_colour;
void main() {
    gl_Position = vec4(position, 0.0, 1.0);
    frag_colour = colour;
}
)";

constexpr const char* fragment_shader_source = R"(#version 330 core
in vec3 frag_colour;
out vec4 out_colour;
void main() { out_colour = vec4(frag_colour, 1.0); }
)";

struct GlFunctions {
    void (*clear_color)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    void (*clear)(GLbitfield) = nullptr;
    void (*viewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    void (*draw_arrays)(GLenum, GLint, GLsizei) = nullptr;
    PFNGLCREATESHADERPROC create_shader = nullptr;
    PFNGLSHADERSOURCEPROC shader_source = nullptr;
    PFNGLCOMPILESHADERPROC compile_shader = nullptr;
    PFNGLCREATEPROGRAMPROC create_program = nullptr;
    PFNGLATTACHSHADERPROC attach_shader = nullptr;
    PFNGLLINKPROGRAMPROC link_program = nullptr;
    PFNGLGETPROGRAMIVPROC get_programiv = nullptr;
    PFNGLUSEPROGRAMPROC use_program = nullptr;
    PFNGLGENVERTEXARRAYSPROC gen_vertex_arrays = nullptr;
    PFNGLBINDVERTEXARRAYPROC bind_vertex_array = nullptr;
    PFNGLGENBUFFERSPROC gen_buffers = nullptr;
    PFNGLBINDBUFFERPROC bind_buffer = nullptr;
    PFNGLBUFFERDATAPROC buffer_data = nullptr;
    PFNGLVERTEXATTRIBPOINTERPROC vertex_attrib_pointer = nullptr;
    PFNGLENABLEVERTEXATTRIBARRAYPROC enable_vertex_attrib_array = nullptr;
};

template <typename Function>
bool load(Function& function, const char* name) {
    function = baseline_gl_function<Function>(name);
    return function != nullptr;
}

bool load_gl(GlFunctions& gl) {
    return load(gl.clear_color, "glClearColor") && load(gl.clear, "glClear") && load(gl.viewport, "glViewport") &&
           load(gl.draw_arrays, "glDrawArrays") && load(gl.create_shader, "glCreateShader") &&
           load(gl.shader_source, "glShaderSource") && load(gl.compile_shader, "glCompileShader") &&
           load(gl.create_program, "glCreateProgram") && load(gl.attach_shader, "glAttachShader") &&
           load(gl.link_program, "glLinkProgram") && load(gl.get_programiv, "glGetProgramiv") &&
           load(gl.use_program, "glUseProgram") && load(gl.gen_vertex_arrays, "glGenVertexArrays") &&
           load(gl.bind_vertex_array, "glBindVertexArray") && load(gl.gen_buffers, "glGenBuffers") &&
           load(gl.bind_buffer, "glBindBuffer") && load(gl.buffer_data, "glBufferData") &&
           load(gl.vertex_attrib_pointer, "glVertexAttribPointer") &&
           load(gl.enable_vertex_attrib_array, "glEnableVertexAttribArray");
}

// Compile errors show as a failed link, which is all a benchmark needs to know.
bool use_colour_program(const GlFunctions& gl) {
    const GLuint program = gl.create_program();
    for (const auto& [stage, source] : {std::pair{GLenum{GL_VERTEX_SHADER}, vertex_shader_source},
                                        std::pair{GLenum{GL_FRAGMENT_SHADER}, fragment_shader_source}}) {
        const GLuint shader = gl.create_shader(stage);
        gl.shader_source(shader, 1, &source, nullptr);
        gl.compile_shader(shader);
        gl.attach_shader(program, shader);
    }
    gl.link_program(program);
    GLint linked = GL_FALSE;
    gl.get_programiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) return false;
    gl.use_program(program);
    return true;
}

void bind_vertex_buffer(const GlFunctions& gl) {
    GLuint vertex_array = 0;
    GLuint buffer = 0;
    gl.gen_vertex_arrays(1, &vertex_array);
    gl.bind_vertex_array(vertex_array);
    gl.gen_buffers(1, &buffer);
    gl.bind_buffer(GL_ARRAY_BUFFER, buffer);
    gl.vertex_attrib_pointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(BaselineVertex), nullptr);
    gl.vertex_attrib_pointer(1, 3, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(BaselineVertex),
                             reinterpret_cast<const void*>(offsetof(BaselineVertex, colour)));
    gl.enable_vertex_attrib_array(0);
    gl.enable_vertex_attrib_array(1);
}

}  // namespace

int main(int, char**) {
    BaselineWindow opened = open_baseline_window(program_name, "Picture");
    if (opened.window == nullptr) return 1;
    GlFunctions gl;
    if (!load_gl(gl) || !use_colour_program(gl)) {
        const int status = baseline_failure(program_name, "cannot set up the GL 3.3 program");
        close_baseline_window(opened);
        return status;
    }
    bind_vertex_buffer(gl);
    gl.clear_color(background_grey, background_grey, background_grey, 1.0f);

    int drawn_width = 0;
    int drawn_height = 0;
    GLsizei vertex_count = 0;
    while (baseline_keeps_running()) {
        int width = 0;
        int height = 0;
        SDL_GL_GetDrawableSize(opened.window, &width, &height);
        if ((width != drawn_width || height != drawn_height) && width > 0 && height > 0) {
            const Picture picture = picture_at(width, height);
            gl.buffer_data(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(picture.vertices.size() * sizeof(BaselineVertex)),
                           picture.vertices.data(), GL_STATIC_DRAW);
            gl.viewport(0, 0, width, height);
            vertex_count = static_cast<GLsizei>(picture.vertices.size());
            drawn_width = width;
            drawn_height = height;
        }
        gl.clear(GL_COLOR_BUFFER_BIT);
        gl.draw_arrays(GL_TRIANGLES, 0, vertex_count);
        SDL_GL_SwapWindow(opened.window);
    }
    close_baseline_window(opened);
    return 0;
}
