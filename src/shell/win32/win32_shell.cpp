// The Windows window shell on Win32 and WGL: the window and its GL 3.3 core context, messages, clock and
// WASAPI output as app/shell_backend.hpp asks for them, and run_shell on them.
//
// Implemented features: a window with a WGL OpenGL 3.3 core context and vertical sync; the mouse's buttons,
// keys by their scan codes, focus loss and capture; the client size and minimising; frames from the system's
// modal loops (a window dragged or sized, its menu open) through the loop's held frames; the WASAPI output,
// which tends itself on its own thread. Left out: a context taken away (a desktop keeps it).
#include <windows.h>

#include <string>

#include "app/shell.hpp"
#include "app/shell_backend.hpp"
#include "platform/fatal.hpp"
#include "platform/win32/win32_text.hpp"
#include "shell/win32/wasapi_audio_device.hpp"
#include "shell/win32/win32_dll.hpp"
#include "shell/win32/win32_gl.hpp"
#include "shell/win32/win32_input.hpp"

namespace tessarix {

namespace {

constexpr const wchar_t* window_class_name = L"Tessarix";
constexpr DWORD resizable_style = 0x06CF0000;  // caption, system menu, min/max boxes, sizing border, clipping
constexpr DWORD fixed_style = 0x06CA0000;      // the same without the maximize box and sizing border
constexpr DWORD fullscreen_style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD window_ex_style = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;  // 0x00040100

// While the window is dragged or sized, or its menu is open, the system runs a modal loop of its own inside
// DispatchMessageW, and the game's loop waits for it: a timer then brings the frames, about one a refresh.
constexpr UINT_PTR held_frames_timer = 1;
constexpr UINT held_frame_interval_ms = 16;

// What the window procedure writes and the backend reads; lives in the backend.
struct ShellWindow {
    FrameInput* input = nullptr;  // the loop's, from the first pump of events until the window closes
    HeldFrames* held = nullptr;   // the loop's, while it pumps the messages
    int modal_loops = 0;          // the system's modal loops under way (a menu may open inside a move)
    bool quit_requested = false;
    bool pointer_hidden = false;  // the game draws its own pointer over the client area
    DrawableSize client;
};

// shcore.dll's SetProcessDpiAwareness (Windows 8.1 on), looked up at run time so nothing more is imported.
using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
constexpr int process_dpi_unaware = 0;
constexpr int process_per_monitor_dpi_aware = 2;

void declare_dpi_awareness(bool high_dpi) {
    SetProcessDpiAwarenessFn set_awareness = nullptr;
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    if (shcore != nullptr) {
        set_awareness = dll_function<SetProcessDpiAwarenessFn>(shcore, "SetProcessDpiAwareness");
    }
    if (set_awareness != nullptr) {
        // Unaware unless asked: the system then scales the window, and the game sees 640 x 660 everywhere.
        set_awareness(high_dpi ? process_per_monitor_dpi_aware : process_dpi_unaware);
    } else {
        SetProcessDPIAware();
    }
    if (shcore != nullptr) FreeLibrary(shcore);
}

std::wstring wide_title(const std::string& title) {
    bool valid = true;
    std::wstring wide = utf8_to_utf16(title, &valid);
    if (!valid) fatal_error("The window title is not valid UTF-8");
    return wide;
}

void note_client_size(ShellWindow& shell, WPARAM kind, LPARAM lparam) {
    shell.client.minimised = kind == SIZE_MINIMIZED;
    shell.client.width = static_cast<int>(LOWORD(lparam));
    shell.client.height = static_cast<int>(HIWORD(lparam));
}

// One frame from inside the system's modal loop; the loop refuses it where a frame cannot run (inside one).
void run_held_frame(const ShellWindow& shell) {
    if (shell.held != nullptr) shell.held->run_frame_while_events_held();
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* shell = reinterpret_cast<ShellWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (shell == nullptr) return DefWindowProcW(window, message, wparam, lparam);

    if (shell->input != nullptr) apply_input_message(*shell->input, message, wparam, lparam, window);
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            // Keeps the button's release coming to this window when it happens outside it.
            SetCapture(window);
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            if (shell->input == nullptr || !any_button_held(*shell->input)) ReleaseCapture();
            return 0;
        case WM_SETCURSOR:
            // Over the client area only: the caption, the borders and the close box keep the arrow.
            if (shell->pointer_hidden && LOWORD(lparam) == HTCLIENT) {
                SetCursor(nullptr);
                return TRUE;
            }
            break;
        case WM_SIZE:
            note_client_size(*shell, wparam, lparam);
            // A border being dragged: the board is drawn at each new size as it comes.
            if (shell->modal_loops > 0) run_held_frame(*shell);
            return 0;
        case WM_ENTERSIZEMOVE:
        case WM_ENTERMENULOOP:
            if (shell->modal_loops++ == 0) SetTimer(window, held_frames_timer, held_frame_interval_ms, nullptr);
            break;
        case WM_EXITSIZEMOVE:
        case WM_EXITMENULOOP:
            if (shell->modal_loops > 0 && --shell->modal_loops == 0) KillTimer(window, held_frames_timer);
            break;
        case WM_TIMER:
            if (wparam != held_frames_timer) break;
            run_held_frame(*shell);
            return 0;
        case WM_ERASEBKGND: return 1;  // the game paints every pixel each frame
        case WM_CLOSE:
            // The close box, the system menu and Alt+F4 all end up here; nothing cancels a close.
            shell->quit_requested = true;
            PostQuitMessage(0);
            return 0;
        default: break;
    }
    if (!passes_to_default_procedure(message, wparam, lparam)) return 0;
    return DefWindowProcW(window, message, wparam, lparam);
}

// The system sets the pointer's shape when the pointer moves; one that rests over the window when the
// game hides it is asked the same question at once.
void refresh_pointer(HWND window) {
    POINT where{};
    if (GetCursorPos(&where) == FALSE || WindowFromPoint(where) != window) return;
    const LRESULT area = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(where.x, where.y));
    SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(area, WM_MOUSEMOVE));
}

void register_window_class() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hIcon = LoadIconW(nullptr, IDI_WINLOGO);
    window_class.lpszClassName = window_class_name;
    if (RegisterClassExW(&window_class) == 0) fatal_error("Cannot register the window class");
}

HWND create_window(const WindowConfig& config, ShellWindow& shell) {
    const std::wstring title = wide_title(config.title);
    DWORD style = config.resizable ? resizable_style : fixed_style;
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    RECT outer{0, 0, config.width, config.height};
    if (config.fullscreen) {
        style = fullscreen_style;
        x = 0;
        y = 0;
        outer = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    } else {
        AdjustWindowRectEx(&outer, style, FALSE, window_ex_style);
    }
    const HWND window =
        CreateWindowExW(window_ex_style, window_class_name, title.c_str(), style, x, y, outer.right - outer.left,
                        outer.bottom - outer.top, nullptr, nullptr, GetModuleHandleW(nullptr), &shell);
    if (window == nullptr) fatal_error("Cannot create the window");
    detach_input_method(window);
    ShowWindow(window, SW_SHOW);
    return window;
}

// Before the first frame, the size the window came out with.
void read_client_size(HWND window, ShellWindow& shell) {
    RECT client{};
    GetClientRect(window, &client);
    shell.client.minimised = IsIconic(window) != FALSE;
    shell.client.width = static_cast<int>(client.right - client.left);
    shell.client.height = static_cast<int>(client.bottom - client.top);
}

// Every pending message; the system's quit message only says that the loop is to end.
bool dispatch_messages() {
    bool quit_message = false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit_message = true;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return quit_message;
}

class Win32Backend final : public ShellBackend {
public:
    GlProcLoader open_window(const WindowConfig& config) override {
        declare_dpi_awareness(config.high_dpi);
        register_window_class();
        window_ = create_window(config, shell_);
        gl_ = create_wgl_context(window_, config.sample_count);
        read_client_size(window_, shell_);
        QueryPerformanceFrequency(&counter_frequency_);
        return wgl_proc_address;
    }

    // The WASAPI output tends itself on its own thread: nothing of it here.
    bool pump_events(FrameInput& input, HeldFrames& held) override {
        shell_.input = &input;
        shell_.held = &held;
        const bool quit_message = dispatch_messages();
        shell_.held = nullptr;
        return quit_message || shell_.quit_requested;
    }

    AudioDevice& audio_output() override { return audio_output_; }
    void yield() override { SwitchToThread(); }

    double now_seconds() override {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        return static_cast<double>(now.QuadPart) / static_cast<double>(counter_frequency_.QuadPart);
    }

    void hide_pointer() override {
        shell_.pointer_hidden = true;
        refresh_pointer(window_);
    }

    void present() override { SwapBuffers(gl_.dc); }
    DrawableSize drawable_size() override { return shell_.client; }

    void close_window() override {
        // The loop's input goes away after this; the messages of the window's end must not reach it.
        shell_.input = nullptr;
        destroy_wgl_context(gl_);
        DestroyWindow(window_);
        window_ = nullptr;
        UnregisterClassW(window_class_name, GetModuleHandleW(nullptr));
    }

private:
    ShellWindow shell_;  // the window procedure's, through the window's user data
    HWND window_ = nullptr;
    WglContext gl_;
    LARGE_INTEGER counter_frequency_{};
    WasapiAudioDevice audio_output_;
};

}  // namespace

void run_shell(const WindowConfig& config, GameTask& task) {
    Win32Backend backend;
    run_shell(config, task, backend);
}

}  // namespace tessarix
