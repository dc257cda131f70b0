# Lints the manual page PAGE with mandoc; any message, down to a style
# hint, fails.
#
#   cmake -DPAGE=burnstage.1 -P lint-man-page.cmake

find_program(MANDOC mandoc)
if(NOT MANDOC)
  message(FATAL_ERROR "mandoc is not installed (Debian package mandoc)")
endif()
execute_process(COMMAND ${MANDOC} -Tlint -W style ${PAGE}
  RESULT_VARIABLE status OUTPUT_VARIABLE messages ERROR_VARIABLE messages)
if(NOT status EQUAL 0 OR NOT messages STREQUAL "")
  message(FATAL_ERROR "mandoc -Tlint on ${PAGE} exited with ${status}:\n${messages}")
endif()
