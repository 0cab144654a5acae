// WGL context set-up. A throwaway helper window and legacy context reach the WGL extension functions;
// the game's window then gets the closest pixel format and a 3.3 core forward-compatible context.
#include "shell/win32/win32_gl.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fatal.hpp"
#include "shell/win32/wgl_choice.hpp"
#include "shell/win32/win32_dll.hpp"

namespace tessarix {

namespace {

// WGL_ARB_pixel_format, WGL_ARB_multisample, WGL_ARB_create_context(_profile).
constexpr int wgl_number_pixel_formats = 0x2000;
constexpr int wgl_draw_to_window = 0x2001;
constexpr int wgl_acceleration = 0x2003;
constexpr int wgl_support_opengl = 0x2010;
constexpr int wgl_double_buffer = 0x2011;
constexpr int wgl_pixel_type = 0x2013;
constexpr int wgl_red_bits = 0x2015;
constexpr int wgl_green_bits = 0x2017;
constexpr int wgl_blue_bits = 0x2019;
constexpr int wgl_alpha_bits = 0x201B;
constexpr int wgl_depth_bits = 0x2022;
constexpr int wgl_stencil_bits = 0x2023;
// This value and the next are answers to the wgl_acceleration query, not attributes to ask for.
constexpr int wgl_no_acceleration = 0x2025;
constexpr int wgl_full_acceleration = 0x2027;
constexpr int wgl_type_rgba = 0x202B;
constexpr int wgl_samples = 0x2042;
constexpr int wgl_context_major_version = 0x2091;
constexpr int wgl_context_minor_version = 0x2092;
constexpr int wgl_context_flags = 0x2094;
constexpr int wgl_context_forward_compatible_bit = 0x0002;
constexpr int wgl_context_profile_mask = 0x9126;
constexpr int wgl_context_core_profile_bit = 0x0001;

using CreateContextFn = HGLRC(WINAPI*)(HDC);
using DeleteContextFn = BOOL(WINAPI*)(HGLRC);
using GetProcAddressFn = PROC(WINAPI*)(LPCSTR);
using MakeCurrentFn = BOOL(WINAPI*)(HDC, HGLRC);
using GetExtensionsStringArbFn = const char*(WINAPI*)(HDC);
using GetExtensionsStringExtFn = const char*(WINAPI*)();
using GetPixelFormatAttribivFn = BOOL(WINAPI*)(HDC, int, int, UINT, const int*, int*);
using CreateContextAttribsFn = HGLRC(WINAPI*)(HDC, HGLRC, const int*);
using SwapIntervalFn = BOOL(WINAPI*)(int);

// opengl32.dll is loaded once and kept for the process: the GL entry points the renderer holds live in it.
struct OpenGlLibrary {
    // Non-null marks the library as loaded, which makes later calls of load_opengl_library()
    // return at once.
    HMODULE module = nullptr;
    CreateContextFn create_context = nullptr;
    DeleteContextFn delete_context = nullptr;
    GetProcAddressFn get_proc_address = nullptr;
    MakeCurrentFn make_current = nullptr;
};

// The one platform singleton of this file: a GlProcLoader carries no context of its own.
OpenGlLibrary g_opengl;

// What the helper context found out about the driver.
struct WglExtensions {
    // Copied from the driver's string, so it outlives the helper context. Empty when the driver
    // offers neither way of listing its extensions.
    std::string names;
    // Null in any of these three pointers means the extension is absent, whether the list leaves
    // it out or the lookup found nothing.
    GetPixelFormatAttribivFn get_pixel_format_attribiv = nullptr;
    CreateContextAttribsFn create_context_attribs = nullptr;
    SwapIntervalFn swap_interval = nullptr;
};

template <typename Function>
Function opengl32_export(const char* name) {
    // Reads g_opengl.module, which must be set before the first lookup. A missing export comes
    // back as null.
    return dll_function<Function>(g_opengl.module, name);
}

// wglGetProcAddress's PROC is a generic entry point; going through void(*)() keeps the cast explicit and quiet.
template <typename Function>
Function wgl_extension_function(const char* name) {
    // wglGetProcAddress answers for the context current on the calling thread and gives null
    // without one, so this is called while a HelperContext lives.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(g_opengl.get_proc_address(name)));
}

void load_opengl_library() {
    if (g_opengl.module != nullptr) return;
    HMODULE module = LoadLibraryW(L"opengl32.dll");
    if (module == nullptr) fatal_error("Failed to load opengl32.dll");
    // Stored before the lookups below, because opengl32_export() takes the module from here and
    // not from a parameter.
    g_opengl.module = module;
    g_opengl.create_context = opengl32_export<CreateContextFn>("wglCreateContext");
    g_opengl.delete_context = opengl32_export<DeleteContextFn>("wglDeleteContext");
    g_opengl.get_proc_address = opengl32_export<GetProcAddressFn>("wglGetProcAddress");
    g_opengl.make_current = opengl32_export<MakeCurrentFn>("wglMakeCurrent");
    // Checked together once, so that the rest of the set-up can call these four without testing
    // them.
    if (g_opengl.create_context == nullptr || g_opengl.delete_context == nullptr ||
        g_opengl.get_proc_address == nullptr || g_opengl.make_current == nullptr) {
        fatal_error("Failed to load opengl32.dll: it lacks the WGL functions");
    }
}

constexpr const wchar_t* helper_class_name = L"TessarixWglHelper";

// A hidden window with a plain pixel format and a legacy context, current while it lives.
class HelperContext {
public:
    // Builds the chain that WGL demands, each step resting on the one before: class, window,
    // device context, pixel format, context, current. load_opengl_library() must have run, as the
    // last two steps go through g_opengl.
    HelperContext() {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        // Gives the window a device context of its own, which keeps its pixel format for as long
        // as the window lives.
        window_class.style = CS_OWNDC;
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.hInstance = instance;
        window_class.lpszClassName = helper_class_name;
        // The class name is fixed and registering it twice fails, so two helpers cannot live at
        // the same time. The destructor unregisters it, which lets a later helper start afresh.
        if (RegisterClassExW(&window_class) == 0) fatal_error("WGL: Failed to register the helper window class");
        // Without WS_VISIBLE the window stays off the screen; one pixel is enough, as nothing is
        // drawn in it.
        window_ = CreateWindowExW(WS_EX_OVERLAPPEDWINDOW, helper_class_name, L"", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                                  0, 1, 1, nullptr, nullptr, instance, nullptr);
        if (window_ == nullptr) fatal_error("WGL: Failed to create the helper window");
        dc_ = GetDC(window_);
        PIXELFORMATDESCRIPTOR descriptor{};
        descriptor.nSize = sizeof descriptor;
        descriptor.nVersion = 1;
        descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        descriptor.iPixelType = PFD_TYPE_RGBA;
        descriptor.cColorBits = 24;
        // Windows lets a window's pixel format be set once. Spending that one chance on the helper
        // leaves the game's window free for the format chosen later through the extensions.
        const int format = ChoosePixelFormat(dc_, &descriptor);
        if (format == 0 || SetPixelFormat(dc_, format, &descriptor) == FALSE) {
            fatal_error("WGL: Failed to set a pixel format for the helper window");
        }
        context_ = g_opengl.create_context(dc_);
        if (context_ == nullptr || g_opengl.make_current(dc_, context_) == FALSE) {
            fatal_error("WGL: Failed to create the helper context");
        }
    }

    // Undoes the constructor in reverse. The context is released from the thread before it is
    // deleted, and the window goes before its class, since a class with a living window cannot be
    // unregistered.
    ~HelperContext() {
        g_opengl.make_current(nullptr, nullptr);
        g_opengl.delete_context(context_);
        ReleaseDC(window_, dc_);
        DestroyWindow(window_);
        UnregisterClassW(helper_class_name, GetModuleHandleW(nullptr));
    }

    HelperContext(const HelperContext&) = delete;
    HelperContext& operator=(const HelperContext&) = delete;

    [[nodiscard]] HDC dc() const { return dc_; }

private:
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
};

// Needs a current context on this thread, and helper_dc must be its device context. Fills in the
// names first, then the pointers, then clears the pointers whose extension is not among the names.
WglExtensions load_extensions(HDC helper_dc) {
    WglExtensions found;
    const char* names = nullptr;
    // The two variants differ in their signature: the ARB one takes a device context, the EXT one
    // takes nothing and speaks for the current context.
    if (const auto arb = wgl_extension_function<GetExtensionsStringArbFn>("wglGetExtensionsStringARB")) {
        names = arb(helper_dc);
    } else if (const auto ext = wgl_extension_function<GetExtensionsStringExtFn>("wglGetExtensionsStringEXT")) {
        names = ext();
    }
    if (names != nullptr) found.names = names;
    found.get_pixel_format_attribiv = wgl_extension_function<GetPixelFormatAttribivFn>("wglGetPixelFormatAttribivARB");
    found.create_context_attribs = wgl_extension_function<CreateContextAttribsFn>("wglCreateContextAttribsARB");
    found.swap_interval = wgl_extension_function<SwapIntervalFn>("wglSwapIntervalEXT");
    // A non-null pointer alone does not prove support, as a driver may hand out entry points for
    // extensions it does not list. The name list decides, and a cleared pointer here sends
    // set_pixel_format() to the GDI descriptors.
    if (!has_extension(found.names, "WGL_ARB_pixel_format")) found.get_pixel_format_attribiv = nullptr;
    if (!has_extension(found.names, "WGL_ARB_create_context")) found.create_context_attribs = nullptr;
    if (!has_extension(found.names, "WGL_EXT_swap_control")) found.swap_interval = nullptr;
    return found;
}

// Asks the driver for the traits of each format by id. Requires a non-null
// get_pixel_format_attribiv. An empty result, as when the count query fails, leaves
// choose_pixel_format() nothing to pick, which set_pixel_format() reports as fatal.
std::vector<PixelFormatTraits> describe_formats_arb(HDC dc, const WglExtensions& wgl) {
    const int count_query = wgl_number_pixel_formats;
    int count = 0;
    if (wgl.get_pixel_format_attribiv(dc, 1, 0, 1, &count_query, &count) == FALSE) return {};
    // Some drivers (in virtual machines above all) count formats that GDI does not describe, and a format
    // that DescribePixelFormat does not know cannot be set: only those both know are looked at.
    count = std::min(count, DescribePixelFormat(dc, 1, sizeof(PIXELFORMATDESCRIPTOR), nullptr));
    const bool multisample = has_extension(wgl.names, "WGL_ARB_multisample");
    // The order is a contract with the values[] indices below: a query inserted in the middle
    // shifts all later ones. The optional sample query goes last for that reason, at index 11,
    // after the eleven fixed ones at 0 to 10.
    std::vector<int> queries = {wgl_support_opengl, wgl_draw_to_window, wgl_pixel_type,  wgl_double_buffer,
                                wgl_acceleration,   wgl_red_bits,       wgl_green_bits,  wgl_blue_bits,
                                wgl_alpha_bits,     wgl_depth_bits,     wgl_stencil_bits};
    // Drivers without multisampling refuse the query as a whole.
    if (multisample) queries.push_back(wgl_samples);
    std::vector<int> values(queries.size(), 0);

    std::vector<PixelFormatTraits> formats;
    for (int id = 1; id <= count; ++id) {
        // A format that the driver refuses to describe is skipped, so positions in the result can
        // drift from ids. If id 2 fails, id 3 sits at index 1, which is why each entry carries its
        // id.
        if (wgl.get_pixel_format_attribiv(dc, id, 0, static_cast<UINT>(queries.size()), queries.data(),
                                          values.data()) == FALSE) {
            continue;
        }
        PixelFormatTraits format;
        format.id = id;
        format.supports_opengl = values[0] != 0;
        format.draws_to_window = values[1] != 0;
        format.rgba = values[2] == wgl_type_rgba;
        format.double_buffered = values[3] != 0;
        // Partly accelerated formats pass here too; the next line sets apart the full kind, which
        // wins among otherwise equal formats.
        format.accelerated = values[4] != wgl_no_acceleration;
        format.fully_accelerated = values[4] == wgl_full_acceleration;
        format.red_bits = values[5];
        format.green_bits = values[6];
        format.blue_bits = values[7];
        format.alpha_bits = values[8];
        format.depth_bits = values[9];
        format.stencil_bits = values[10];
        // The test guards the index as well as the meaning: without multisampling values has
        // eleven entries and values[11] would lie past its end.
        format.samples = multisample ? values[11] : 0;
        formats.push_back(format);
    }
    return formats;
}

// For a driver without WGL_ARB_pixel_format: GDI's descriptors, which know nothing of multisampling.
std::vector<PixelFormatTraits> describe_formats_gdi(HDC dc) {
    std::vector<PixelFormatTraits> formats;
    // With a null descriptor the call just returns the highest format id. A failure returns 0,
    // which skips the loop and gives an empty list.
    const int count = DescribePixelFormat(dc, 1, sizeof(PIXELFORMATDESCRIPTOR), nullptr);
    for (int id = 1; id <= count; ++id) {
        PIXELFORMATDESCRIPTOR descriptor{};
        if (DescribePixelFormat(dc, id, sizeof descriptor, &descriptor) == 0) continue;
        const DWORD flags = descriptor.dwFlags;
        const bool generic = (flags & PFD_GENERIC_FORMAT) != 0;
        PixelFormatTraits format;
        format.id = id;
        format.supports_opengl = (flags & PFD_SUPPORT_OPENGL) != 0;
        format.draws_to_window = (flags & PFD_DRAW_TO_WINDOW) != 0;
        format.rgba = descriptor.iPixelType == PFD_TYPE_RGBA;
        format.double_buffered = (flags & PFD_DOUBLEBUFFER) != 0;
        // Generic formats are Microsoft's own implementation. Neither flag set means a driver
        // format, accelerated and fully so; both set means accelerated but not fully;
        // PFD_GENERIC_FORMAT alone means software, which choose_pixel_format() rejects.
        format.accelerated = !generic || (flags & PFD_GENERIC_ACCELERATED) != 0;
        format.fully_accelerated = !generic;
        format.red_bits = descriptor.cRedBits;
        format.green_bits = descriptor.cGreenBits;
        format.blue_bits = descriptor.cBlueBits;
        format.alpha_bits = descriptor.cAlphaBits;
        format.depth_bits = descriptor.cDepthBits;
        format.stencil_bits = descriptor.cStencilBits;
        formats.push_back(format);
    }
    return formats;
}

// Runs once per window, before its context is created, since the context takes its format from the
// device context. samples is 0 in all GDI descriptions, so on that path a wish for 4 samples
// counts as missing in each format alike and the other traits decide.
void set_pixel_format(HDC dc, const WglExtensions& wgl, int sample_count) {
    const std::vector<PixelFormatTraits> formats =
        wgl.get_pixel_format_attribiv != nullptr ? describe_formats_arb(dc, wgl) : describe_formats_gdi(dc);
    const auto chosen = choose_pixel_format(formats, pixel_format_wish(sample_count));
    if (!chosen) fatal_error("WGL: Didn't find matching pixel format.");
    // The chosen value is an index into formats, while GDI wants the driver's id, counted from 1.
    const int id = formats[*chosen].id;
    PIXELFORMATDESCRIPTOR descriptor{};
    // SetPixelFormat selects by id, yet it also takes a descriptor, so the real one for that id is
    // fetched first.
    if (DescribePixelFormat(dc, id, sizeof descriptor, &descriptor) == 0 ||
        SetPixelFormat(dc, id, &descriptor) == FALSE) {
        fatal_error("WGL: Failed to set the pixel format");
    }
}

HGLRC create_core_context(HDC dc, const WglExtensions& wgl) {
    // Name and value pairs, ended by 0.
    // clang-format off
    const int attributes[] = {wgl_context_major_version, 3,
                              wgl_context_minor_version, 3,
                              wgl_context_flags,         wgl_context_forward_compatible_bit,
                              wgl_context_profile_mask,  wgl_context_core_profile_bit,
                              0};
    // clang-format on
    SetLastError(ERROR_SUCCESS);
    // The null argument means that no objects are shared with another context. The last error was
    // cleared just before, so a driver that refuses without setting one gets the general message
    // and not that of some earlier failure.
    const HGLRC context = wgl.create_context_attribs(dc, nullptr, attributes);
    // Read before any other call can overwrite the thread's last error.
    if (context == nullptr) fatal_error(context_refusal_message(GetLastError()));
    return context;
}

}  // namespace

// Library first, then the helper for the extensions, then the game's window. The pixel format must
// be set before the context is created, and the context made current before the swap interval,
// which applies to the current context. Failures along the way go to fatal_error(), so there is no
// error value for the caller to test.
WglContext create_wgl_context(HWND window, int sample_count) {
    load_opengl_library();
    // Declared outside the block below so that the findings survive the helper.
    WglExtensions wgl;
    {
        // The inner scope tears the helper down before the game's window is touched. Its
        // destructor leaves no context current, so from here on no extension lookup can be made
        // until the new context is current.
        const HelperContext helper;
        wgl = load_extensions(helper.dc());
    }
    if (wgl.create_context_attribs == nullptr) fatal_error("WGL: ARB_create_context required!\n");
    // Tested apart from the creation function, because the core profile attribute passed by
    // create_core_context() belongs to this second extension.
    if (!has_extension(wgl.names, "WGL_ARB_create_context_profile")) {
        fatal_error("WGL: ARB_create_context_profile required!");
    }

    WglContext made;
    made.dc = GetDC(window);
    set_pixel_format(made.dc, wgl, sample_count);
    made.context = create_core_context(made.dc, wgl);
    if (g_opengl.make_current(made.dc, made.context) == FALSE) {
        fatal_error("WGL: Failed to make the OpenGL context current");
    }
    // Vertical sync where the driver offers it; otherwise the loop runs as fast as it can.
    if (wgl.swap_interval != nullptr) wgl.swap_interval(1);
    return made;
}

// A null context marks one already destroyed or not yet made, so repeated calls do nothing. Call
// it on the thread where the context is current, as the release below acts on the calling thread.
void destroy_wgl_context(WglContext& context) {
    if (context.context == nullptr) return;
    g_opengl.make_current(nullptr, nullptr);
    g_opengl.delete_context(context.context);
    context.context = nullptr;
}

// Needs the library loaded and a current context, so call it after create_wgl_context().
// wglGetProcAddress covers extensions and newer functions, while those of OpenGL 1.1 are plain
// exports of opengl32.dll: glClear typically comes back null from the first lookup and is found by
// the second.
void* wgl_proc_address(const char* name) {
    PROC proc = g_opengl.get_proc_address(name);
    // Some drivers answer with small integers instead of null for what they do not export this way.
    const auto value = reinterpret_cast<std::intptr_t>(proc);
    if (value == 0 || value == 1 || value == 2 || value == 3 || value == -1) {
        proc = GetProcAddress(g_opengl.module, name);
    }
    // Still null when neither lookup knows the name.
    return reinterpret_cast<void*>(proc);
}

}  // namespace tessarix
