// How the renderer finds OpenGL's entry points: the one thing a window shell hands it besides a current context.
#pragma once

namespace tessarix {

// Looks up a GL entry point by name in the current context (SDL_GL_GetProcAddress, wglGetProcAddress...).
using GlProcLoader = void* (*)(const char* name);

}  // namespace tessarix
