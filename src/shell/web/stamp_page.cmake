# Gives the built page its version, run by the build once every file of the page is made:
#     cmake -DPAGE_DIR=... -DINDEX=... -DWORKER=... -DFILES="tessarix.js;..." -P stamp_page.cmake
# The version is a hash of the files (their names and SHA-256) and of the page before stamping, so that any
# change to any of them makes a new version. It is written into the page, INDEX with %TESSARIX_PAGE_VERSION% in
# the places it goes, as PAGE_DIR/index.html; and into the service worker, WORKER, as PAGE_DIR/tessarix-sw.js,
# with each file's SHA-256 (index.html, which a host may add to, is told by its version instead).
foreach(variable IN ITEMS PAGE_DIR INDEX WORKER FILES)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "stamp_page.cmake needs -D${variable}=")
  endif()
endforeach()

set(listing "")
set(digests "")
foreach(name IN LISTS FILES)
  file(SHA256 ${PAGE_DIR}/${name} digest)
  string(APPEND listing "${name} ${digest}\n")
  string(APPEND digests "\n  \"${name}\": \"${digest}\",")
endforeach()
file(SHA256 ${INDEX} index_digest)
string(APPEND listing "index.html ${index_digest}\n")
string(SHA256 version "${listing}")
string(SUBSTRING ${version} 0 16 version)

file(READ ${INDEX} page)
string(REPLACE "%TESSARIX_PAGE_VERSION%" ${version} page "${page}")
file(WRITE ${PAGE_DIR}/index.html "${page}")

file(READ ${WORKER} worker)
string(REPLACE "%TESSARIX_PAGE_VERSION%" ${version} worker "${worker}")
string(REPLACE "%TESSARIX_PAGE_FILES%" "{\n  \"index.html\": null,${digests}\n}" worker "${worker}")
file(WRITE ${PAGE_DIR}/tessarix-sw.js "${worker}")
