# ---- Reliability: start-up faults drawing nothing, files opened at run time, a soak -------------------
if(NOT X11_Xdamage_FOUND)
  message(FATAL_ERROR "The start-up fault tests need the XDamage library (libxdamage-dev)")
endif()
find_program(TESSARIX_STRACE strace REQUIRED)

# A build of the game whose clip 4 has one byte flipped (in a page body: the check reports a checksum
# mismatch). The damaged copy is made at build time by a small tool, because a CMake script cannot write
# arbitrary bytes, and built in through the same embedding as the real clips. Its object file comes before
# the game's libraries on the link line, so tessarix_assets' own sound_4_ogg() is never pulled in.
set(TESSARIX_DAMAGED_CLIP4_OFFSET 6000)
set(damaged_clip4 ${CMAKE_CURRENT_BINARY_DIR}/damaged_clip4/sound_4.ogg)
add_executable(flip_byte flip_byte.cpp)
target_link_libraries(flip_byte PRIVATE tessarix_warnings)
add_custom_command(
  OUTPUT ${damaged_clip4}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/damaged_clip4
  COMMAND flip_byte ${PROJECT_SOURCE_DIR}/assets/sound_4.ogg ${damaged_clip4} ${TESSARIX_DAMAGED_CLIP4_OFFSET}
  DEPENDS flip_byte ${PROJECT_SOURCE_DIR}/assets/sound_4.ogg
  COMMENT "Damaging a copy of sound_4.ogg"
  VERBATIM)
tessarix_embed_assets(tessarix_assets_damaged_clip4 FILES ${damaged_clip4})
get_target_property(tessarix_link_libraries tessarix LINK_LIBRARIES)
add_executable(tessarix_damaged_clip4 ${PROJECT_SOURCE_DIR}/src/main.cpp $<TARGET_OBJECTS:tessarix_assets_damaged_clip4>)
target_link_libraries(tessarix_damaged_clip4 PRIVATE ${tessarix_link_libraries})

add_executable(e2e_reliability_tests startup_fault_e2e_test.cpp file_access_e2e_test.cpp draw_watch.cpp)
target_link_libraries(e2e_reliability_tests PRIVATE tessarix_e2e_harness GTest::gtest_main X11::X11 X11::Xdamage
                                                    tessarix_warnings)
target_compile_definitions(e2e_reliability_tests PRIVATE
  TESSARIX_EXE="$<TARGET_FILE:tessarix>"
  TESSARIX_DAMAGED_CLIP4_EXE="$<TARGET_FILE:tessarix_damaged_clip4>"
  TESSARIX_CLIP4="${PROJECT_SOURCE_DIR}/assets/sound_4.ogg"
  TESSARIX_DAMAGED_CLIP4="${damaged_clip4}"
  TESSARIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  TESSARIX_STRACE="${TESSARIX_STRACE}")
add_dependencies(e2e_reliability_tests tessarix tessarix_damaged_clip4)
gtest_discover_tests(e2e_reliability_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS e2e TIMEOUT 120)

# The soak: some three minutes of random play, under its own label (ctest -L soak / -LE soak).
# Resident memory is judged only without sanitizers, whose allocators keep freed memory on purpose.
string(FIND "${CMAKE_CXX_FLAGS}" "-fsanitize=" sanitizer_flag)
add_executable(e2e_soak_test soak_e2e_test.cpp window_minimiser.cpp)
target_link_libraries(e2e_soak_test PRIVATE tessarix_e2e_harness GTest::gtest_main X11::X11 tessarix_warnings)
target_compile_definitions(e2e_soak_test PRIVATE TESSARIX_EXE="$<TARGET_FILE:tessarix>"
                                                 TESSARIX_SOAK_MEASURES_RSS=$<IF:$<EQUAL:${sanitizer_flag},-1>,1,0>)
add_dependencies(e2e_soak_test tessarix)
add_test(NAME SoakE2eTest.StaysUpWithSettledMemoryAndStillPlays COMMAND e2e_soak_test)
# A high COST starts it first in a parallel run, beside the short tests rather than after them.
set_tests_properties(SoakE2eTest.StaysUpWithSettledMemoryAndStillPlays PROPERTIES LABELS "e2e;soak" TIMEOUT 400 COST 10000)
