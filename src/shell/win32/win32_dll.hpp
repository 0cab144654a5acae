// A function of a system DLL that the Windows shell loads at run time, so that the executable imports only
// what every Windows has.
#pragma once

#include <windows.h>

namespace tessarix {

// The function `name` of a loaded DLL, typed; null when the DLL does not export it. Goes through a plain
// function pointer, which converts to any other without a cast-function-type warning.
template <typename Function>
[[nodiscard]] Function dll_function(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace tessarix
