# Checks tessarix.exe as shipped: a 64-bit Windows GUI program (no console), with no resources, that
# imports only DLLs every Windows has (the C++ runtime, libgcc and winpthread are linked in statically,
# and opengl32.dll, shcore.dll and avrt.dll are loaded at run time).
# cmake -DEXE=<tessarix.exe> -DOBJDUMP=<x86_64-w64-mingw32-objdump> -P windows_exe_check.cmake
cmake_minimum_required(VERSION 3.25)

set(system_dlls kernel32.dll user32.dll gdi32.dll ole32.dll bcrypt.dll msvcrt.dll advapi32.dll)

if(NOT EXISTS "${EXE}")
  message(FATAL_ERROR "no Windows build at '${EXE}': build it with the windows preset first")
endif()
execute_process(COMMAND "${OBJDUMP}" -p -h "${EXE}" OUTPUT_VARIABLE dump RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${EXE}: ${errors}")
endif()

set(problems "")
if(NOT dump MATCHES "file format pei-x86-64")
  string(APPEND problems "not a 64-bit Windows executable\n")
endif()
if(NOT dump MATCHES "\nSubsystem[ \t]+0+2[ \t]")
  string(APPEND problems "not a GUI-subsystem program (Subsystem 2)\n")
endif()
if(dump MATCHES "[ \t]\\.rsrc[ \t]")
  string(APPEND problems "has a resource section\n")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${dump}")
if(NOT import_lines)
  string(APPEND problems "no imported DLLs found in the dump\n")
endif()
foreach(line IN LISTS import_lines)
  string(REGEX REPLACE "^DLL Name: (.+)$" "\\1" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll_lower)
  if(NOT dll_lower IN_LIST system_dlls)
    string(APPEND problems "imports ${dll}, which is not a system DLL the game may use\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "${EXE}:\n${problems}")
endif()
list(LENGTH import_lines count)
message(STATUS "${EXE}: 64-bit GUI program without resources, ${count} system DLLs imported")
