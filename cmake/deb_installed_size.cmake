# Run by CPack after each generator, for the Debian package: its
# Installed-Size is counted again from the files it holds, as
# dpkg-gencontrol counts (each file's size in KiB, rounded up, and 1 for
# each folder and link), since CPack 3.25 counts more than the package holds
# (links followed, its own work files). The package is built again by
# dpkg-deb with the same files; SOURCE_DATE_EPOCH keeps its times.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  get_filename_component(tree "${package}" NAME_WE)
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/${tree}.sized")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${package}" "${tree}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb could not unpack ${package}")
  endif()
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${tree}"
    "${tree}/*")
  set(kib 0)
  foreach(entry ${entries})
    if(entry MATCHES "^DEBIAN(/|$)")
      continue()
    endif()
    if(IS_SYMLINK "${tree}/${entry}" OR IS_DIRECTORY "${tree}/${entry}")
      math(EXPR kib "${kib} + 1")
    else()
      file(SIZE "${tree}/${entry}" bytes)
      math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
    endif()
  endforeach()
  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${kib}"
    sized "${control}")
  if(NOT sized STREQUAL control)
    file(WRITE "${tree}/DEBIAN/control" "${sized}")
    # The control files come out with the umask's modes.
    execute_process(COMMAND chmod -R u=rwX,go=rX "${tree}/DEBIAN")
    file(REMOVE "${package}")
    execute_process(
      COMMAND dpkg-deb --root-owner-group -Zxz -b "${tree}" "${package}"
      OUTPUT_QUIET RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-deb could not build ${package} again")
    endif()
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
