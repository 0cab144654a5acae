// The OpenGL renderer (3.3 core, or ES 3.0 in a browser): uploads a frame's vertices and indices and draws its
// batches in submission order, solid batches with blending off and the rest alpha blended. Implements
// gl_renderer.hpp; the only file that calls OpenGL.
#include "gfx/gl_renderer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "gfx/gl_renderer_api.hpp"

namespace tessarix {

using namespace gl;

// One shader program and where its viewport size goes.
struct GlProgram {
    GLuint id = 0;
    GLint viewport_size_uniform = -1;
    int viewport_width = -1;  // the size last given to the uniform; -1 before the first frame
    int viewport_height = -1;
};

struct GlRendererState {
    Functions gl;
    GlProfile profile = GlProfile::Core33;
    GlProgram blended;  // samples the atlas, alpha blended: text and translucent shapes
    GlProgram opaque;   // vertex colour only, no blending: solid shapes
    GLuint vertex_array = 0;
    GLuint vertex_buffer = 0;
    GLuint index_buffer = 0;
    GLuint atlas = 0;
    std::uint64_t atlas_version = 0;  // of the glyph atlas last uploaded; 0 before the first upload
    bool drew_a_frame = false;
    // The renderer is its context's only user, so state it set stays set from frame to frame: these say
    // what is set, and a frame changes only what differs (a call costs microseconds in a browser).
    // The buffers, the vertex array and the atlas stay bound from start-up on.
    GLuint program_in_use = 0;
    std::optional<bool> blending;  // unknown until first set
    int viewport_width = -1;
    int viewport_height = -1;
    std::uint32_t attributes_base = 0;  // the vertex the attributes point at (ES only)
};

GlRenderer::GlRenderer() = default;
GlRenderer::GlRenderer(GlRenderer&&) noexcept = default;
GlRenderer& GlRenderer::operator=(GlRenderer&&) noexcept = default;
GlRenderer::~GlRenderer() = default;

namespace {

// The shaders are written once in the language both profiles share; each profile puts its own first lines
// in front (shader_prologue).
constexpr const char* vertex_shader_source = R"(
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texcoord;
layout(location = 2) in vec4 colour;
uniform vec2 viewport_size;
out vec2 frag_texcoord;
out vec4 frag_colour;
void main() {
    // Window pixels, y down, to clip space.
    vec2 ndc = position / viewport_size * 2.0 - 1.0;
    gl_Position = vec4(ndc.x, -ndc.y, 0.0, 1.0);
    frag_texcoord = texcoord;
    frag_colour = colour;
}
)";

// The atlas holds coverage in its red channel; its white texel makes untextured shapes solid. Texture
// coordinates come in atlas pixels, so a grown atlas never invalidates a frame's vertices.
constexpr const char* fragment_shader_source = R"(
in vec2 frag_texcoord;
in vec4 frag_colour;
uniform sampler2D atlas;
out vec4 out_colour;
void main() {
    float coverage = texture(atlas, frag_texcoord / vec2(textureSize(atlas, 0))).r;
    out_colour = vec4(frag_colour.rgb, frag_colour.a * coverage);
}
)";

// Solid shapes: what blending them would give anyway, without the texture read or the blend.
constexpr const char* opaque_fragment_shader_source = R"(
in vec2 frag_texcoord;
in vec4 frag_colour;
out vec4 out_colour;
void main() {
    out_colour = frag_colour;
}
)";

#define TESSARIX_GL_LOAD(name, ret, params)                                        \
    gl.name = reinterpret_cast<ret(TESSARIX_GL_CALL*) params>(loader("gl" #name)); \
    if (gl.name == nullptr) return std::string("the driver lacks gl" #name);

std::optional<std::string> load_functions(Functions& gl, GlProcLoader loader) {
    TESSARIX_GL_FUNCTIONS(TESSARIX_GL_LOAD)
    return std::nullopt;
}

std::optional<std::string> load_core_functions(Functions& gl, GlProcLoader loader) {
    TESSARIX_GL_CORE_FUNCTIONS(TESSARIX_GL_LOAD)
    return std::nullopt;
}

#undef TESSARIX_GL_LOAD

std::string gl_string(const Functions& gl, GLenum name) {
    const GLubyte* text = gl.GetString(name);
    return text ? reinterpret_cast<const char*>(text) : "(unknown)";
}

// An ES context says so at the start of its version string ("OpenGL ES 3.0 (WebGL 2.0 ...)"); a desktop
// one starts with its version number.
GlProfile context_profile(const Functions& gl) {
    return gl_string(gl, VERSION).starts_with("OpenGL ES") ? GlProfile::Es30 : GlProfile::Core33;
}

// ES fragment shaders have no default float precision; highp keeps the atlas coordinates exact.
const char* shader_prologue(GlProfile profile) {
    return profile == GlProfile::Es30 ? "#version 300 es\nprecision highp float;\n" : "#version 330 core\n";
}

std::optional<std::string> compile_shader(const Functions& gl, GlProfile profile, GLenum kind, const char* source,
                                          GLuint& shader) {
    shader = gl.CreateShader(kind);
    const char* sources[] = {shader_prologue(profile), source};
    gl.ShaderSource(shader, 2, sources, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, COMPILE_STATUS, &ok);
    if (ok) return std::nullopt;
    GLint length = 0;
    gl.GetShaderiv(shader, INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(length > 1 ? length : 1), '\0');
    gl.GetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    return "shader compilation failed: " + log;
}

std::optional<std::string> build_program(const Functions& gl, GlProfile profile, const char* fragment_source,
                                         GlProgram& program) {
    GLuint vertex = 0;
    GLuint fragment = 0;
    if (auto error = compile_shader(gl, profile, VERTEX_SHADER, vertex_shader_source, vertex)) return error;
    if (auto error = compile_shader(gl, profile, FRAGMENT_SHADER, fragment_source, fragment)) return error;
    program.id = gl.CreateProgram();
    gl.AttachShader(program.id, vertex);
    gl.AttachShader(program.id, fragment);
    gl.LinkProgram(program.id);
    gl.DeleteShader(vertex);
    gl.DeleteShader(fragment);
    GLint ok = 0;
    gl.GetProgramiv(program.id, LINK_STATUS, &ok);
    if (!ok) {
        std::string log(1024, '\0');
        gl.GetProgramInfoLog(program.id, static_cast<GLsizei>(log.size()), nullptr, log.data());
        return "shader linking failed: " + log;
    }
    program.viewport_size_uniform = gl.GetUniformLocation(program.id, "viewport_size");
    return std::nullopt;
}

std::optional<std::string> build_programs(GlRendererState& r) {
    const Functions& gl = r.gl;
    if (auto error = build_program(gl, r.profile, fragment_shader_source, r.blended)) return error;
    if (auto error = build_program(gl, r.profile, opaque_fragment_shader_source, r.opaque)) return error;
    gl.UseProgram(r.blended.id);
    gl.Uniform1i(gl.GetUniformLocation(r.blended.id, "atlas"), 0);
    r.program_in_use = r.blended.id;
    return std::nullopt;
}

// The vertex layout, starting `first_vertex` vertices into the bound vertex buffer.
void point_attributes(const Functions& gl, std::uint32_t first_vertex) {
    constexpr auto stride = static_cast<GLsizei>(sizeof(Vertex));
    const std::uintptr_t start = std::uintptr_t{first_vertex} * sizeof(Vertex);
    gl.VertexAttribPointer(0, 2, FLOAT, FALSE, stride, reinterpret_cast<const void*>(start + offsetof(Vertex, x)));
    gl.VertexAttribPointer(1, 2, FLOAT, FALSE, stride, reinterpret_cast<const void*>(start + offsetof(Vertex, u)));
    gl.VertexAttribPointer(2, 4, UNSIGNED_BYTE, TRUE, stride,
                           reinterpret_cast<const void*>(start + offsetof(Vertex, colour)));
}

void create_buffers(GlRendererState& r) {
    const Functions& gl = r.gl;
    gl.GenVertexArrays(1, &r.vertex_array);
    gl.BindVertexArray(r.vertex_array);
    gl.GenBuffers(1, &r.vertex_buffer);
    gl.GenBuffers(1, &r.index_buffer);
    gl.BindBuffer(ARRAY_BUFFER, r.vertex_buffer);
    gl.BindBuffer(ELEMENT_ARRAY_BUFFER, r.index_buffer);
    for (GLuint attribute = 0; attribute < 3; ++attribute) gl.EnableVertexAttribArray(attribute);
    point_attributes(gl, 0);
}

// Uses a program with blending on or off, and its viewport size for this frame.
void use_program(GlRendererState& r, GlProgram& program, bool blending, int width, int height) {
    const Functions& gl = r.gl;
    if (r.program_in_use != program.id) {
        gl.UseProgram(program.id);
        r.program_in_use = program.id;
    }
    if (program.viewport_width != width || program.viewport_height != height) {
        gl.Uniform2f(program.viewport_size_uniform, static_cast<GLfloat>(width), static_cast<GLfloat>(height));
        program.viewport_width = width;
        program.viewport_height = height;
    }
    if (r.blending != blending) {
        if (blending) {
            gl.Enable(BLEND);
        } else {
            gl.Disable(BLEND);
        }
        r.blending = blending;
    }
}

// Draws one batch of 16-bit indices that count from the batch's base vertex. Without base-vertex draws (ES
// 3.0, WebGL 2) the attributes are pointed at the base vertex instead: three calls when the base changes,
// and a frame has a handful of batches; the indices stay 16-bit.
void draw_batch(GlRendererState& r, const DrawBatch& batch) {
    const Functions& gl = r.gl;
    const void* first_index = reinterpret_cast<const void*>(std::uintptr_t{batch.first_index} * sizeof(std::uint16_t));
    const auto count = static_cast<GLsizei>(batch.index_count);
    if (r.profile == GlProfile::Core33) {
        gl.DrawElementsBaseVertex(TRIANGLES, count, UNSIGNED_SHORT, first_index, static_cast<GLint>(batch.base_vertex));
        return;
    }
    if (batch.base_vertex != r.attributes_base) {
        point_attributes(gl, batch.base_vertex);
        r.attributes_base = batch.base_vertex;
    }
    gl.DrawElements(TRIANGLES, count, UNSIGNED_SHORT, first_index);
}

void create_atlas(GlRendererState& r) {
    const Functions& gl = r.gl;
    gl.GenTextures(1, &r.atlas);
    gl.ActiveTexture(TEXTURE0);
    gl.BindTexture(TEXTURE_2D, r.atlas);
    gl.TexParameteri(TEXTURE_2D, TEXTURE_MIN_FILTER, static_cast<GLint>(NEAREST));
    gl.TexParameteri(TEXTURE_2D, TEXTURE_MAG_FILTER, static_cast<GLint>(NEAREST));
    gl.TexParameteri(TEXTURE_2D, TEXTURE_WRAP_S, static_cast<GLint>(CLAMP_TO_EDGE));
    gl.TexParameteri(TEXTURE_2D, TEXTURE_WRAP_T, static_cast<GLint>(CLAMP_TO_EDGE));
    gl.PixelStorei(UNPACK_ALIGNMENT, 1);
}

void upload_atlas(GlRendererState& r, const GlyphAtlas& atlas) {
    if (atlas.version == r.atlas_version) return;
    r.gl.BindTexture(TEXTURE_2D, r.atlas);
    r.gl.TexImage2D(TEXTURE_2D, 0, static_cast<GLint>(R8), atlas.width, atlas.height, 0, RED, UNSIGNED_BYTE,
                    atlas.pixels.data());
    r.atlas_version = atlas.version;
}

// The programs, buffers and atlas texture, and the state every frame takes for granted, on a context whose entry
// points are loaded.
std::optional<std::string> make_objects(GlRendererState& r) {
    if (auto error = build_programs(r)) return error;
    create_buffers(r);
    create_atlas(r);
    r.gl.Disable(DEPTH_TEST);
    r.gl.Disable(CULL_FACE);
    // ES has no switch for it: a multisampled surface is always resolved with its samples.
    if (r.profile == GlProfile::Core33) r.gl.Enable(MULTISAMPLE);
    r.gl.BlendFunc(SRC_ALPHA, ONE_MINUS_SRC_ALPHA);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> init_gl_renderer(GlRenderer& renderer, GlProcLoader loader) {
    renderer.state = std::make_unique<GlRendererState>();
    GlRendererState& r = *renderer.state;
    if (auto error = load_functions(r.gl, loader)) return error;
    r.profile = context_profile(r.gl);
    GLint major = 0;
    GLint minor = 0;
    r.gl.GetIntegerv(MAJOR_VERSION, &major);
    r.gl.GetIntegerv(MINOR_VERSION, &minor);
    if (r.profile == GlProfile::Es30) {
        if (major < 3) return "the context is " + gl_driver_description(renderer);
    } else {
        if (major < 3 || (major == 3 && minor < 3)) return "the context is OpenGL " + gl_driver_description(renderer);
        if (auto error = load_core_functions(r.gl, loader)) return error;
    }
    return make_objects(r);
}

std::optional<std::string> restore_gl_renderer(GlRenderer& renderer) {
    // What was made on the lost context went with it: nothing to delete, and nothing of it is set any more.
    auto restored = std::make_unique<GlRendererState>();
    restored->gl = renderer.state->gl;
    restored->profile = renderer.state->profile;
    renderer.state = std::move(restored);
    return make_objects(*renderer.state);
}

std::string required_gl_context(const GlRenderer& renderer) {
    if (renderer.state && renderer.state->profile == GlProfile::Es30) return "a WebGL 2 (OpenGL ES 3.0) context";
    return "an OpenGL 3.3 core context";
}

std::string gl_driver_description(const GlRenderer& renderer) {
    const Functions& gl = renderer.state->gl;
    return gl_string(gl, VERSION) + ", " + gl_string(gl, RENDERER);
}

void render(GlRenderer& renderer, const DrawList& list, const GlyphAtlas& atlas, int width, int height) {
    GlRendererState& r = *renderer.state;
    const Functions& gl = r.gl;
    if (width != r.viewport_width || height != r.viewport_height) {
        gl.Viewport(0, 0, width, height);
        r.viewport_width = width;
        r.viewport_height = height;
    }
    if (list.has_clear) {
        const Colour c = list.clear_colour;
        gl.ClearColor(c.r, c.g, c.b, c.a);
        gl.Clear(COLOR_BUFFER_BIT);
    }
    if (list.indices.empty()) return;
    upload_atlas(r, atlas);
    // Orphan and refill: the driver hands out fresh storage instead of waiting on last frame's draws.
    gl.BufferData(ARRAY_BUFFER, static_cast<GLsizeiptr>(list.vertices.size() * sizeof(Vertex)), list.vertices.data(),
                  STREAM_DRAW);
    gl.BufferData(ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.indices.size() * sizeof(std::uint16_t)),
                  list.indices.data(), STREAM_DRAW);
    // A software driver compiles each program for the GPU-less CPU at its first draw, which takes tens of
    // milliseconds. The first frame draws its solid batches with the blended program instead, so only one
    // program is compiled before the window first shows; the picture is the same, because an opaque
    // colour blended over anything is the colour itself and the atlas's white texel gives full coverage.
    const bool solid_program_in_use = r.drew_a_frame;
    r.drew_a_frame = true;
    for (const DrawBatch& batch : list.batches) {
        if (batch.index_count == 0) continue;
        if (batch.blended || !solid_program_in_use) {
            use_program(r, r.blended, true, width, height);
        } else {
            use_program(r, r.opaque, false, width, height);
        }
        draw_batch(r, batch);
    }
}

void shutdown_gl_renderer(GlRenderer& renderer) {
    if (!renderer.state) return;
    GlRendererState& r = *renderer.state;
    const Functions& gl = r.gl;
    gl.DeleteTextures(1, &r.atlas);
    gl.DeleteBuffers(1, &r.vertex_buffer);
    gl.DeleteBuffers(1, &r.index_buffer);
    gl.DeleteVertexArrays(1, &r.vertex_array);
    gl.DeleteProgram(r.blended.id);
    gl.DeleteProgram(r.opaque.id);
    renderer.state.reset();
}

}  // namespace tessarix
