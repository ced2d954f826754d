# Run by CPack after each generator. CPack's tar.gz and zip list their
# members in the order the file system gives them; they are written again
# here from the staging folder, sorted by name, with the times the staging
# script set, root as owner and no other file attributes.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" NAME)
  get_filename_component(parent "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
  if(package MATCHES "\\.tar\\.gz$")
    file(REMOVE "${package}")
    execute_process(
      COMMAND tar --sort=name --format=gnu --mtime=@${SAGELOT_SOURCE_DATE_EPOCH}
              --owner=0 --group=0 --numeric-owner --mode=go-w
              -C "${parent}" -cf - "${top}"
      COMMAND gzip -9n
      OUTPUT_FILE "${package}"
      RESULT_VARIABLE failed)
  elseif(package MATCHES "\\.zip$")
    file(REMOVE "${package}")
    file(GLOB_RECURSE members RELATIVE "${parent}" "${parent}/${top}/*")
    list(SORT members)
    list(JOIN members "\n" listing)
    file(WRITE "${parent}/members.txt" "${listing}\n")
    execute_process(
      COMMAND zip -X -D -9 -q "${package}" -@
      WORKING_DIRECTORY "${parent}"
      INPUT_FILE "${parent}/members.txt"
      RESULT_VARIABLE failed)
  else()
    continue()
  endif()
  if(failed)
    message(FATAL_ERROR "could not write ${package} again: ${failed}")
  endif()
endforeach()
