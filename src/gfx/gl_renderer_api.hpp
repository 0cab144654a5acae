// The slice of OpenGL 3.3 core and OpenGL ES 3.0 that the renderer uses: types, constants and a function
// table filled through the platform's GetProcAddress. Hand-written because it is small, needs no generator at build
// time, and serves the Linux and the MinGW builds alike (no system GL headers are involved).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows the GL entry points are stdcall, where the callee pops the arguments. Calling
// one through a pointer of the default convention would unbalance the stack. 64-bit Windows has a
// single convention, so it takes the empty definition like the other platforms.
#define TESSARIX_GL_CALL __stdcall
#else
#define TESSARIX_GL_CALL
#endif

namespace tessarix::gl {

using GLenum = unsigned int;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLint = int;
using GLuint = unsigned int;
using GLsizei = int;
using GLfloat = float;
using GLchar = char;
using GLubyte = unsigned char;
using GLsizeiptr = std::ptrdiff_t;
using GLintptr = std::ptrdiff_t;

// RENDERER and VERSION are asked of GetString, which returns text the driver owns: copy it, never
// free it.
inline constexpr GLenum RENDERER = 0x1F01;
inline constexpr GLenum VERSION = 0x1F02;
// Asked of GetIntegerv. Contexts older than 3.0 do not know these two names and leave the output
// variable untouched, so it needs a starting value.
inline constexpr GLenum MAJOR_VERSION = 0x821B;
inline constexpr GLenum MINOR_VERSION = 0x821C;
// A mask bit for Clear, not an enumerant; it passes as a GLbitfield because both types are
// unsigned int.
inline constexpr GLenum COLOR_BUFFER_BIT = 0x00004000;
inline constexpr GLenum BLEND = 0x0BE2;
inline constexpr GLenum DEPTH_TEST = 0x0B71;
inline constexpr GLenum CULL_FACE = 0x0B44;
// A capability of desktop OpenGL only: enabling it on ES 3.0 raises an invalid-enum error.
inline constexpr GLenum MULTISAMPLE = 0x809D;
// As source and destination factors these two give source * a + destination * (1 - a): at alpha
// 0.25, a white source over black gives 0.25.
inline constexpr GLenum SRC_ALPHA = 0x0302;
inline constexpr GLenum ONE_MINUS_SRC_ALPHA = 0x0303;
inline constexpr GLenum TEXTURE_2D = 0x0DE1;
// ActiveTexture takes TEXTURE0 + n, but a sampler uniform set with Uniform1i takes the bare n, so
// unit 0 is 0 there and not 0x84C0.
inline constexpr GLenum TEXTURE0 = 0x84C0;
// The default minifying filter expects mipmaps; a texture with only level 0 stays incomplete, and
// does not sample its pixels, until this is set to a filter such as NEAREST.
inline constexpr GLenum TEXTURE_MIN_FILTER = 0x2801;
inline constexpr GLenum TEXTURE_MAG_FILTER = 0x2800;
inline constexpr GLenum TEXTURE_WRAP_S = 0x2802;
inline constexpr GLenum TEXTURE_WRAP_T = 0x2803;
inline constexpr GLenum NEAREST = 0x2600;
inline constexpr GLenum CLAMP_TO_EDGE = 0x812F;
// Rows of uploaded pixels are taken to start at multiples of 4 bytes by default, so a
// one-byte-per-pixel image 6 wide would be read 8 bytes a row. Setting 1 makes rows tightly packed
// at any width.
inline constexpr GLenum UNPACK_ALIGNMENT = 0x0CF5;
// RED describes the bytes handed over and R8 the storage inside the texture. A shader reads such a
// texel's value in its red component; green and blue come back 0 and alpha 1.
inline constexpr GLenum RED = 0x1903;
inline constexpr GLenum R8 = 0x8229;
inline constexpr GLenum UNSIGNED_BYTE = 0x1401;
// As an index type this reaches vertices 0 to 65535; going further takes a base vertex or shifted
// attribute pointers.
inline constexpr GLenum UNSIGNED_SHORT = 0x1403;
inline constexpr GLenum FLOAT = 0x1406;
inline constexpr GLenum TRIANGLES = 0x0004;
inline constexpr GLenum ARRAY_BUFFER = 0x8892;
// This binding is stored in the bound vertex array, while ARRAY_BUFFER is not: VertexAttribPointer
// captures the buffer bound there at the moment of the call.
inline constexpr GLenum ELEMENT_ARRAY_BUFFER = 0x8893;
inline constexpr GLenum STREAM_DRAW = 0x88E0;
inline constexpr GLenum FRAGMENT_SHADER = 0x8B30;
inline constexpr GLenum VERTEX_SHADER = 0x8B31;
// COMPILE_STATUS is asked of GetShaderiv and LINK_STATUS of GetProgramiv; INFO_LOG_LENGTH works
// with both and counts the terminating null, so 0 means there is no log.
inline constexpr GLenum COMPILE_STATUS = 0x8B81;
inline constexpr GLenum LINK_STATUS = 0x8B82;
inline constexpr GLenum INFO_LOG_LENGTH = 0x8B84;
// windows.h defines FALSE and TRUE as macros, which would break these two declarations if it were
// included first.
inline constexpr GLboolean FALSE = 0;
inline constexpr GLboolean TRUE = 1;

// X(name, return type, parameters)
#define TESSARIX_GL_FUNCTIONS(X)                                                                      \
    X(GetString, const GLubyte*, (GLenum))                                                            \
    X(GetIntegerv, void, (GLenum, GLint*))                                                            \
    X(Viewport, void, (GLint, GLint, GLsizei, GLsizei))                                               \
    X(ClearColor, void, (GLfloat, GLfloat, GLfloat, GLfloat))                                         \
    X(Clear, void, (GLbitfield))                                                                      \
    X(Enable, void, (GLenum))                                                                         \
    X(Disable, void, (GLenum))                                                                        \
    X(BlendFunc, void, (GLenum, GLenum))                                                              \
    X(GenTextures, void, (GLsizei, GLuint*))                                                          \
    X(DeleteTextures, void, (GLsizei, const GLuint*))                                                 \
    X(BindTexture, void, (GLenum, GLuint))                                                            \
    X(ActiveTexture, void, (GLenum))                                                                  \
    X(TexImage2D, void, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)) \
    X(TexParameteri, void, (GLenum, GLenum, GLint))                                                   \
    X(PixelStorei, void, (GLenum, GLint))                                                             \
    X(CreateShader, GLuint, (GLenum))                                                                 \
    X(ShaderSource, void, (GLuint, GLsizei, const GLchar* const*, const GLint*))                      \
    X(CompileShader, void, (GLuint))                                                                  \
    X(GetShaderiv, void, (GLuint, GLenum, GLint*))                                                    \
    X(GetShaderInfoLog, void, (GLuint, GLsizei, GLsizei*, GLchar*))                                   \
    X(DeleteShader, void, (GLuint))                                                                   \
    X(CreateProgram, GLuint, (void))                                                                  \
    X(AttachShader, void, (GLuint, GLuint))                                                           \
    X(LinkProgram, void, (GLuint))                                                                    \
    X(GetProgramiv, void, (GLuint, GLenum, GLint*))                                                   \
    X(GetProgramInfoLog, void, (GLuint, GLsizei, GLsizei*, GLchar*))                                  \
    X(DeleteProgram, void, (GLuint))                                                                  \
    X(UseProgram, void, (GLuint))                                                                     \
    X(GetUniformLocation, GLint, (GLuint, const GLchar*))                                             \
    X(Uniform1i, void, (GLint, GLint))                                                                \
    X(Uniform2f, void, (GLint, GLfloat, GLfloat))                                                     \
    X(GenVertexArrays, void, (GLsizei, GLuint*))                                                      \
    X(DeleteVertexArrays, void, (GLsizei, const GLuint*))                                             \
    X(BindVertexArray, void, (GLuint))                                                                \
    X(GenBuffers, void, (GLsizei, GLuint*))                                                           \
    X(DeleteBuffers, void, (GLsizei, const GLuint*))                                                  \
    X(BindBuffer, void, (GLenum, GLuint))                                                             \
    X(BufferData, void, (GLenum, GLsizeiptr, const void*, GLenum))                                    \
    X(VertexAttribPointer, void, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))            \
    X(EnableVertexAttribArray, void, (GLuint))                                                        \
    X(DrawElements, void, (GLenum, GLsizei, GLenum, const void*))

// Desktop OpenGL only: ES 3.0 and WebGL 2 have no base-vertex draws.
#define TESSARIX_GL_CORE_FUNCTIONS(X) X(DrawElementsBaseVertex, void, (GLenum, GLsizei, GLenum, const void*, GLint))

// Every pointer starts null and must be filled before it is called. DrawElementsBaseVertex has no
// counterpart in ES 3.0, so a caller has to know the profile before using it.
struct Functions {
// The row X(Clear, void, (GLbitfield)) becomes void(* Clear)(GLbitfield) = nullptr. The parameter
// list brings its own parentheses, which keep its commas inside one macro argument.
#define TESSARIX_GL_MEMBER(name, ret, params) ret(TESSARIX_GL_CALL* name) params = nullptr;
    TESSARIX_GL_FUNCTIONS(TESSARIX_GL_MEMBER)
    TESSARIX_GL_CORE_FUNCTIONS(TESSARIX_GL_MEMBER)
#undef TESSARIX_GL_MEMBER
};

}  // namespace tessarix::gl
