# Builds files into the program as byte arrays, so nothing is opened at run time.
# Included: defines tessarix_embed_assets(). Run with -P: the build-time step that writes one source.

# tessarix_embed_assets(<target> FILES <absolute paths...>)
# Makes static library <target>: one generated .cpp per file (the bytes, 16-byte aligned) and
# <generated include dir>/embedded_assets.hpp declaring, in namespace tessarix::assets, one
#   std::span<const std::uint8_t> <file name with non-alphanumerics as '_'>() noexcept;
# The sources are written at build time, so changing an asset rebuilds only its own array.
# Plain C++ only (no assembler includes), so it cross-compiles like any other code.
function(tessarix_embed_assets target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FILES")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_FILES)
    message(FATAL_ERROR "tessarix_embed_assets(${target} FILES <paths...>): got '${ARGN}'")
  endif()

  set(script ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  set(generated_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_generated)
  set(include_dir ${generated_dir}/include)
  set(header ${include_dir}/embedded_assets.hpp)
  set(sources "")
  set(names "")

  foreach(file IN LISTS arg_FILES)
    if(NOT IS_ABSOLUTE "${file}")
      message(FATAL_ERROR "tessarix_embed_assets: '${file}' is not an absolute path")
    endif()
    get_filename_component(file_name "${file}" NAME)
    _tessarix_asset_name("${file_name}" name)
    if(name IN_LIST names)
      message(FATAL_ERROR "tessarix_embed_assets: two files would both be named ${name}()")
    endif()
    list(APPEND names ${name})

    set(source ${generated_dir}/${name}.cpp)
    add_custom_command(
      OUTPUT ${source}
      COMMAND ${CMAKE_COMMAND} -DTESSARIX_EMBED_WRITE=source "-DINPUT=${file}" "-DOUTPUT=${source}"
              "-DNAME=${name}" -P "${script}"
      DEPENDS "${file}" "${script}"
      COMMENT "Embedding ${file_name}"
      VERBATIM)
    list(APPEND sources ${source})
  endforeach()

  # Commas, not semicolons: a list would be split into separate arguments on the way to -P.
  list(JOIN names "," joined_names)
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DTESSARIX_EMBED_WRITE=header "-DOUTPUT=${header}" "-DNAMES=${joined_names}"
            -P "${script}"
    DEPENDS "${script}"
    COMMENT "Writing the declarations of ${target}"
    VERBATIM)

  add_library(${target} STATIC ${sources} ${header})
  target_include_directories(${target} PUBLIC ${include_dir})
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(TARGET tessarix_warnings)
    target_link_libraries(${target} PRIVATE tessarix_warnings)
  endif()
endfunction()

# "sound_1.ogg" -> "sound_1_ogg". A leading digit gets a '_' in front to stay a C++ name.
function(_tessarix_asset_name file_name out_var)
  string(REGEX REPLACE "[^A-Za-z0-9]" "_" name "${file_name}")
  if(name MATCHES "^[0-9]")
    set(name "_${name}")
  endif()
  set(${out_var} ${name} PARENT_SCOPE)
endfunction()

function(_tessarix_write_asset_source input output name)
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  get_filename_component(file_name "${input}" NAME)

  set(text "// ${file_name} (${size} bytes), written by cmake/embed_assets.cmake at build time. Do not edit.\n")
  string(APPEND text "#include \"embedded_assets.hpp\"\n\nnamespace tessarix::assets {\n\n")
  if(size EQUAL 0)
    # C++ has no zero-length arrays; an empty file is an empty span.
    string(APPEND text "std::span<const std::uint8_t> ${name}() noexcept { return {}; }\n")
  else()
    # 20 bytes a line, each as 0xNN.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REPEAT "0x..," 20 line_pattern)
    string(REGEX REPLACE "(${line_pattern})" "\\1\n" bytes "${bytes}")
    string(REGEX REPLACE "\n$" "" bytes "${bytes}")
    string(APPEND text "alignas(16) static const std::uint8_t ${name}_bytes[${size}] = {\n${bytes}\n};\n\n")
    string(APPEND text "std::span<const std::uint8_t> ${name}() noexcept { return ${name}_bytes; }\n")
  endif()
  string(APPEND text "\n} // namespace tessarix::assets\n")
  file(WRITE "${output}" "${text}")
endfunction()

function(_tessarix_write_asset_header output joined_names)
  string(REPLACE "," ";" names "${joined_names}")
  set(text "// The files built into the program, written by cmake/embed_assets.cmake at build time. Do not edit.\n")
  string(APPEND text "// Each function returns the whole file; the bytes live as long as the program.\n")
  string(APPEND text "#pragma once\n\n#include <cstdint>\n#include <span>\n\nnamespace tessarix::assets {\n\n")
  foreach(name IN LISTS names)
    string(APPEND text "[[nodiscard]] std::span<const std::uint8_t> ${name}() noexcept;\n")
  endforeach()
  string(APPEND text "\n} // namespace tessarix::assets\n")
  file(WRITE "${output}" "${text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(TESSARIX_EMBED_WRITE STREQUAL "source")
    _tessarix_write_asset_source("${INPUT}" "${OUTPUT}" "${NAME}")
  elseif(TESSARIX_EMBED_WRITE STREQUAL "header")
    _tessarix_write_asset_header("${OUTPUT}" "${NAMES}")
  else()
    message(FATAL_ERROR "embed_assets.cmake -P: set TESSARIX_EMBED_WRITE to source or header")
  endif()
endif()
