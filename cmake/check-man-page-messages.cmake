# Checks that the manual page PAGE names every text the tool can print: the
# string literals passed to TextError, MessageError, UsageError, WriteOutput, WriteError,
# Report, the Write...Notice helpers, FolderNotice (the notices' frame) and
# the ...ErrorText helpers, and every literal that holds a printf
# conversion, in the sources of the tool below
# SOURCE_DIR (tests, the fuzz target and its oracle left out; comment lines
# skipped). Each literal is cut at its line ends, tabs and
# conversions; every piece that holds a letter must appear in the page as
# mandoc renders it, spaces aside. Any missing piece fails, with its file.
#
#   cmake -DSOURCE_DIR=<root> -DPAGE=burnstage.1 -P check-man-page-messages.cmake
#
# With -DTEXT=<file> in place of PAGE, the plain text <file> is checked
# instead, as it is; EXCLUDE_SOURCES and ALSO_SOURCES (below) narrow the
# sources to those of one platform.

if(DEFINED TEXT)
  # A plain text in place of the manual page.
  file(READ ${TEXT} page)
  set(PAGE ${TEXT})
  set(what "the text")
else()
  set(what "the manual page")
  find_program(MANDOC mandoc)
  if(NOT MANDOC)
    message(FATAL_ERROR "mandoc is not installed (Debian package mandoc)")
  endif()
  execute_process(COMMAND ${MANDOC} -Tascii -O width=1000 ${PAGE}
    RESULT_VARIABLE status OUTPUT_VARIABLE page ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "mandoc could not render ${PAGE}:\n${errors}")
  endif()
  # Bold and underlined letters are overstruck: a character and a backspace
  # before the one shown.
  string(ASCII 8 backspace)
  string(REGEX REPLACE ".${backspace}" "" page "${page}")
endif()
string(REGEX REPLACE "[ \t\r\n]+" " " page "${page}")

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/common/*.cc ${SOURCE_DIR}/common/*.h
  ${SOURCE_DIR}/platform/*.cc ${SOURCE_DIR}/platform/*.h
  ${SOURCE_DIR}/commandfile/*.cc ${SOURCE_DIR}/commandfile/*.h
  ${SOURCE_DIR}/staging/*.cc ${SOURCE_DIR}/staging/*.h
  ${SOURCE_DIR}/driver/*.cc ${SOURCE_DIR}/driver/*.h
  ${SOURCE_DIR}/disc/*.cc ${SOURCE_DIR}/disc/*.h)
list(FILTER sources EXCLUDE REGEX "_test\\.cc$|_fuzzer|_oracle")
# A text for one platform may leave out the sources of another
# (EXCLUDE_SOURCES, a regular expression) and name some of them again
# (ALSO_SOURCES, a list).
if(DEFINED EXCLUDE_SOURCES)
  list(FILTER sources EXCLUDE REGEX "${EXCLUDE_SOURCES}")
  list(APPEND sources ${ALSO_SOURCES})
endif()

# A string literal, on one line: no newline can stand in one.
set(literal "\"([^\"\\\\\n]|\\\\.)*\"")
set(pieces_found 0)
set(missing "")
foreach(source IN LISTS sources)
  file(READ ${SOURCE_DIR}/${source} code)
  string(REGEX REPLACE "(^|\n)[ \t]*//[^\n]*" "\\1" code "${code}")
  # The arguments of each call, up to the end of its statement.
  string(REGEX MATCHALL "(TextError|MessageError|UsageError|WriteOutput|WriteError|Report|(Write[A-Za-z]*|Folder)Notices?|[A-Za-z]*ErrorText)\\([^;]*"
         calls "${code}")
  set(literals "")
  foreach(call IN LISTS calls)
    string(REGEX MATCHALL "${literal}" in_call "${call}")
    list(APPEND literals ${in_call})
  endforeach()
  string(REGEX MATCHALL "${literal}" all "${code}")
  foreach(candidate IN LISTS all)
    if(candidate MATCHES "%[-+ #0-9.]*(l|ll|z|h)?[dsuxc]")
      list(APPEND literals "${candidate}")
    endif()
  endforeach()
  foreach(text IN LISTS literals)
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" text "${text}")
    # Line ends, tabs and conversions separate the pieces.
    string(REGEX REPLACE [=[\\[nt]|%[-+ #0-9.]*(l|ll|z|h)?[dsuxc]]=] ";" text "${text}")
    string(REPLACE [=[\"]=] "\"" text "${text}")
    string(REPLACE [=[\\]=] "\\" text "${text}")
    foreach(piece IN LISTS text)
      string(REGEX REPLACE "[ \t]+" " " piece "${piece}")
      string(STRIP "${piece}" piece)
      string(LENGTH "${piece}" length)
      if(length LESS 3 OR NOT piece MATCHES "[A-Za-z]")
        continue()
      endif()
      math(EXPR pieces_found "${pieces_found} + 1")
      string(FIND "${page}" "${piece}" at)
      if(at EQUAL -1)
        string(APPEND missing "\n  ${source}: \"${piece}\"")
      endif()
    endforeach()
  endforeach()
endforeach()

# The search itself must still find the texts it is there for.
if(pieces_found LESS 20)
  message(FATAL_ERROR "only ${pieces_found} message texts found in ${SOURCE_DIR}")
endif()
if(NOT missing STREQUAL "")
  message(FATAL_ERROR "${what} ${PAGE} does not name these texts:${missing}")
endif()
message(STATUS "${pieces_found} message texts, all in ${what}")
