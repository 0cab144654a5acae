// The Windows OpenGL context through WGL: opengl32.dll loaded at run time, a pixel format chosen through
// WGL_ARB_pixel_format, a 3.3 core forward-compatible context with vertical sync where offered.
#pragma once

#include <windows.h>

namespace tessarix {

struct WglContext {
    HDC dc = nullptr;  // the window's own DC (its class has CS_OWNDC)
    HGLRC context = nullptr;
};

// Makes a context current on the window; every failure ends the program through fatal_error.
[[nodiscard]] WglContext create_wgl_context(HWND window, int sample_count);

// Unmakes and deletes the context; opengl32.dll stays loaded until the process ends.
void destroy_wgl_context(WglContext& context);

// A GlProcLoader: wglGetProcAddress, then opengl32.dll's own exports, which hold the OpenGL 1.1 functions
// that wglGetProcAddress does not return. Valid once create_wgl_context has succeeded.
void* wgl_proc_address(const char* name);

}  // namespace tessarix
