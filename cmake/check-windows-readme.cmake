# Checks the README.txt of the Windows zip, TEXT, against the tool: lines of
# at most 80 columns (in bytes, which is no fewer), every option and
# variable of the tool named, and every message the tool can print, as
# check-man-page-messages.cmake checks the manual page for them. The zip
# gets the text with a byte order mark and CR LF line ends (packaging.cmake).
#
#   cmake -DSOURCE_DIR=<root> -DTEXT=README-windows.txt -P check-windows-readme.cmake

file(READ ${TEXT} text)
string(REPEAT "[^\n]" 81 over_80)
string(REGEX MATCH "[^\n]*${over_80}[^\n]*" too_long "${text}")
if(NOT too_long STREQUAL "")
  message(FATAL_ERROR "${TEXT} has a line over 80 columns:\n${too_long}")
endif()

foreach(name --help -h /? --version BURNSTAGE_COPY_WORKERS)
  string(FIND "${text}" " ${name}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${TEXT} does not name ${name}")
  endif()
endforeach()

# On Windows the disc image options answer only that they are not
# available, before any of their other checks: the rest of disc/ prints
# nothing there.
set(EXCLUDE_SOURCES "^disc/")
set(ALSO_SOURCES disc/image_unavailable.cc disc/burn_unavailable.cc)
include(${CMAKE_CURRENT_LIST_DIR}/check-man-page-messages.cmake)
