# Cross-builds the Windows game (64-bit) on Debian with MinGW-w64's posix-threads GCC
# (g++-mingw-w64-x86-64-posix): one static tessarix.exe that needs only the DLLs Windows ships.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(tessarix_mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${tessarix_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tessarix_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${tessarix_mingw_prefix}-windres)

# Headers and libraries come from the MinGW sysroot only; programs (cmake's own tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${tessarix_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime, libgcc and winpthread go into the executable, so nothing but system DLLs is imported.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# A shipped build carries no symbols.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
