# Fails when the game, built without the game's own PulseAudio stream, still needs libpulse to start: its
# dynamic section names every library the loader must find. Run as:
#   cmake -DEXE=<tessarix> -DREADELF=<readelf> -P no_libpulse_check.cmake
execute_process(COMMAND ${READELF} --dynamic ${EXE} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "readelf could not read ${EXE}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "${EXE} names no library it needs: not what readelf shows of a game\n${dynamic}")
endif()
string(REPLACE ";" "\n  " listed "${needed}")
message(STATUS "${EXE} needs:\n  ${listed}")
if(needed MATCHES "libpulse")
  message(FATAL_ERROR "${EXE} was built to play through SDL's audio but still needs libpulse")
endif()
