# What `cmake --install` puts where, and the packages CPack makes from it: on Linux the game with its menu
# entry, icon, software-centre metadata, manual page and copyright (a .deb: `cpack --preset deb`); on
# Windows tessarix.exe with a read-me and the licences (a zip: `cpack --preset windows-zip`).
include(GNUInstallDirs)

set(tessarix_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(tessarix_app_id io.github.tessarix.tessarix)
set(tessarix_homepage https://github.com/tessarix/tessarix)
set(tessarix_maintainer "Tessarix developers <tessarix@users.noreply.github.com>")

# Installed directories are world-readable whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)

# The copyright file: who holds what, with every licence's text in the machine-readable format Debian reads.
# The font's licence text comes from its one home beside the font; the Windows build adds the runtime it links in.
file(READ ${PROJECT_SOURCE_DIR}/assets/score_font_license.txt font_license)
string(REGEX REPLACE "\n+$" "" font_license "${font_license}")
string(REGEX REPLACE "\n\n" "\n.\n" font_license "${font_license}")
string(REGEX REPLACE "\n\n" "\n.\n" font_license "${font_license}")  # runs of blank lines overlap
string(REGEX REPLACE "\n" "\n " FONT_LICENSE " ${font_license}")
set(LINKED_RUNTIME "")
if(WIN32)
  file(READ ${tessarix_packaging_dir}/windows_runtime.copyright LINKED_RUNTIME)
elseif(EMSCRIPTEN)
  file(READ ${tessarix_packaging_dir}/web_runtime.copyright LINKED_RUNTIME)
endif()
set(tessarix_copyright ${PROJECT_BINARY_DIR}/packaging/copyright)
configure_file(${tessarix_packaging_dir}/copyright.in ${tessarix_copyright} @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/score_font_license.txt
                                                                ${tessarix_packaging_dir}/windows_runtime.copyright
                                                                ${tessarix_packaging_dir}/web_runtime.copyright)

set(CPACK_PACKAGE_NAME tessarix)
set(CPACK_PACKAGE_VENDOR "The Tessarix developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reaction game: hit the lit cells before the clock runs out")
# Wrapped for the 80 columns a package manager shows.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "A small reaction game: four by four cells, three of them lit. Click a lit\n"
       "cell with either mouse button, or press Z or X over it, and the light moves\n"
       "to another cell. Clicking a dark cell ends the game; so does the 15-second\n"
       "clock, which starts with the first hit. Quick hits fill the combo meter, and\n"
       "a fuller meter makes every hit worth more. Space starts a new game.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${tessarix_homepage})
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  # A folder a player unzips and runs from: the exe, a read-me and the licences, with Windows line ends.
  install(TARGETS tessarix RUNTIME DESTINATION .)
  configure_file(${tessarix_packaging_dir}/windows_readme.txt ${PROJECT_BINARY_DIR}/packaging/readme.txt @ONLY)
  foreach(pair IN ITEMS "readme.txt|README.txt" "copyright|COPYRIGHT.txt")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 target)
    file(READ ${PROJECT_BINARY_DIR}/packaging/${source} content)
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${PROJECT_BINARY_DIR}/packaging/windows/${target} "${content}")
    install(FILES ${PROJECT_BINARY_DIR}/packaging/windows/${target} DESTINATION .)
  endforeach()

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tessarix-${PROJECT_VERSION}-windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
elseif(EMSCRIPTEN)
  # A static folder any web server serves as it is: the page, its script and its wasm, the audio thread's
  # processor and module, the service worker, the web app manifest and its icons, with a read-me and the licences
  # beside them.
  set(page ${PROJECT_BINARY_DIR}/page)
  install(FILES ${page}/index.html $<TARGET_FILE:tessarix> ${page}/tessarix.wasm ${page}/tessarix-audio-worklet.js
                ${page}/tessarix-audio.wasm ${page}/tessarix-sw.js ${page}/manifest.webmanifest ${page}/icon-192.png
                ${page}/icon-512.png ${page}/icon-maskable-512.png
          DESTINATION .)
  configure_file(${tessarix_packaging_dir}/web_readme.txt ${PROJECT_BINARY_DIR}/packaging/web/README.txt @ONLY)
  configure_file(${tessarix_copyright} ${PROJECT_BINARY_DIR}/packaging/web/COPYRIGHT.txt COPYONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/web/README.txt ${PROJECT_BINARY_DIR}/packaging/web/COPYRIGHT.txt
          DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tessarix-${PROJECT_VERSION}-web)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  # The Debian package sets CMAKE_INSTALL_BINDIR to games (the `package` preset): Debian keeps games in /usr/games.
  install(TARGETS tessarix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${tessarix_packaging_dir}/tessarix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${tessarix_packaging_dir}/${tessarix_app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${PROJECT_SOURCE_DIR}/assets/icon/tessarix.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size IN ITEMS 48 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/assets/icon/tessarix_${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tessarix.png)
  endforeach()
  install(FILES ${tessarix_copyright} DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The manual page and the changelog go compressed, without a time stamp, so the package is the same on
  # every build.
  find_program(TESSARIX_GZIP gzip REQUIRED)
  set(tessarix_gzipped "")
  foreach(pair IN ITEMS "tessarix.6|tessarix.6.gz" "changelog|changelog.gz")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 target)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/${target}
                       COMMAND ${TESSARIX_GZIP} -9 -n -c ${tessarix_packaging_dir}/${source}
                               > ${PROJECT_BINARY_DIR}/packaging/${target}
                       DEPENDS ${tessarix_packaging_dir}/${source} VERBATIM)
    list(APPEND tessarix_gzipped ${PROJECT_BINARY_DIR}/packaging/${target})
  endforeach()
  add_custom_target(tessarix_package_docs ALL DEPENDS ${tessarix_gzipped})
  install(FILES ${PROJECT_BINARY_DIR}/packaging/tessarix.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${tessarix_maintainer})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Mesa's drivers are loaded at run time, so dpkg-shlibdeps cannot see them.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
endif()

include(CPack)
