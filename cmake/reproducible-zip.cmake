# Run by CPack after it has packed the zip (CPACK_PACKAGE_FILES) from its
# staging folder, CPACK_TEMPORARY_DIRECTORY: packs it again, the same
# entries in the order of their names, each with the time SOURCE_DATE_EPOCH
# names, or where it is unset the time of the last commit of
# CPACK_BURNSTAGE_SOURCE_DIR, and without the fields that hold the files'
# access and change times and their owners (zip -X), its programs' PE
# headers with that time too (CPACK_BURNSTAGE_STRIP). So two packings of one
# commit are equal byte for byte. Outside a git checkout, and without the
# variable, CPack's zip stays as it is.

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${CPACK_BURNSTAGE_SOURCE_DIR} log -1 --format=%ct
    RESULT_VARIABLE status OUTPUT_VARIABLE epoch ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    set(epoch "")
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(STATUS "No SOURCE_DATE_EPOCH and no commit: the zip keeps the files' times")
  return()
endif()
# A zip without its extra fields (zip -X) holds DOS times, in steps of two
# seconds: the files take the commit's time rounded down to such a step.
math(EXPR epoch "${epoch} - ${epoch} % 2")
find_program(ZIP zip)
if(NOT ZIP)
  message(FATAL_ERROR "zip is not installed (Debian package zip): the zip cannot be made reproducible")
endif()

get_filename_component(top ${CPACK_TEMPORARY_DIRECTORY} NAME)
get_filename_component(parent ${CPACK_TEMPORARY_DIRECTORY} DIRECTORY)
file(GLOB_RECURSE entries RELATIVE ${parent} ${CPACK_TEMPORARY_DIRECTORY}/*)
list(SORT entries)
# Stripped once more with SOURCE_DATE_EPOCH set, the programs carry its
# time in their PE headers in place of the time of CPack's strip.
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
foreach(entry IN LISTS entries)
  if(entry MATCHES "\\.exe$")
    execute_process(COMMAND ${CPACK_BURNSTAGE_STRIP} ${entry}
      WORKING_DIRECTORY ${parent} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${CPACK_BURNSTAGE_STRIP} could not strip ${entry}")
    endif()
  endif()
endforeach()
execute_process(COMMAND touch -d @${epoch} -- ${entries}
  WORKING_DIRECTORY ${parent} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Could not set the times of the files in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(REMOVE ${package})
  # The DOS times of a zip are local times: those of UTC.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0
                          ${ZIP} -q -X -D -9 ${package} -- ${entries}
    WORKING_DIRECTORY ${parent} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "zip could not pack ${package} again")
  endif()
endforeach()
