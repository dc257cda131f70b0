# Run by CPack after it has installed the files of the Debian package and
# before it packs them: compresses the manual pages and adds the copyright
# file and the compressed changelog that every Debian package carries.

set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(docdir ${root}/${CPACK_BURNSTAGE_DOCDIR})

# Compresses `file` in place, without a name or time stamp in the header.
function(compress file)
  execute_process(COMMAND gzip -9 -n -f ${file} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

file(GLOB_RECURSE pages ${root}/${CPACK_BURNSTAGE_MANDIR}/*)
foreach(page IN LISTS pages)
  compress(${page})
endforeach()

file(COPY_FILE ${CPACK_BURNSTAGE_COPYRIGHT} ${docdir}/copyright)
file(COPY_FILE ${CPACK_BURNSTAGE_CHANGELOG} ${docdir}/changelog)
compress(${docdir}/changelog)
