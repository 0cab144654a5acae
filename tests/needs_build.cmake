# A test run's first step where its tests need what another preset makes: fails, naming the command that makes
# it, when any of FILES is missing, so that the tests that need it are not run at all (CTest's fixtures) and the
# run says why. Run as:
#   cmake -DWHAT=<what is needed> -DFILES=<file;...> -DMAKE_IT=<the command> -P needs_build.cmake
foreach(variable IN ITEMS WHAT FILES MAKE_IT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "usage: cmake -DWHAT=... -DFILES=... -DMAKE_IT=... -P needs_build.cmake")
  endif()
endforeach()
set(missing "")
foreach(file IN LISTS FILES)
  if(NOT EXISTS "${file}")
    string(APPEND missing "\n  ${file}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "These tests need ${WHAT}. Not built yet:${missing}\n"
                      "Make it first with\n  ${MAKE_IT}\n"
                      "(scripts/test.sh makes every build the tests need, then runs them all).")
endif()
