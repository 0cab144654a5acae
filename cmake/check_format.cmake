# Fails when a C++ file of the project differs from what clang-format makes of it with the house style
# (.clang-format at the top); prints clang-format's own account of each difference. Fix with
#   clang-format-14 -i <files>
# Run as: cmake -DSOURCE_DIR=<project> -DCLANG_FORMAT=<clang-format> -P check_format.cmake
if(NOT SOURCE_DIR OR NOT CLANG_FORMAT)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<project> -DCLANG_FORMAT=<clang-format> -P check_format.cmake")
endif()

set(files)
foreach(folder src tests bench tools)
  file(GLOB_RECURSE found ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.hpp ${SOURCE_DIR}/${folder}/*.h
       ${SOURCE_DIR}/${folder}/*.c)
  list(APPEND files ${found})
endforeach()
if(NOT files)
  message(FATAL_ERROR "no C++ files found under ${SOURCE_DIR}")
endif()

execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror --style=file ${files}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status ERROR_VARIABLE differences)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "files that are not in the house style:\n${differences}")
endif()
list(LENGTH files count)
message(STATUS "${count} files in the house style")
