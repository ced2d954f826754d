# Run by CPack after it has installed into its staging folder, for the
# tarball only: it may be unpacked anywhere, so its sayings lie beside the
# program itself, not in a configuration folder the install put them in
# (the .deb and the RPM keep that, /etc/sagelot32/, linked from beside the
# program).
if(NOT CPACK_GENERATOR STREQUAL "TGZ")
  return()
endif()
file(GLOB_RECURSE links LIST_DIRECTORIES false
  "${CPACK_TEMPORARY_DIRECTORY}/*/sagelot32/sagelot32.asc"
  "${CPACK_TEMPORARY_DIRECTORY}/sagelot32/sagelot32.asc")
set(link "")
set(sayings "")
foreach(found ${links})
  if(IS_SYMLINK "${found}")
    set(link "${found}")
  else()
    set(sayings "${found}")
  endif()
endforeach()
if(NOT link OR NOT sayings)
  message(FATAL_ERROR "no sayings or no link to them staged: ${links}")
endif()
file(REMOVE "${link}")
file(RENAME "${sayings}" "${link}")
# The configuration folders, empty now: no package holds an empty folder.
# (file(REMOVE) leaves folders alone.)
get_filename_component(folder "${sayings}" DIRECTORY)
foreach(level 1 2)
  file(GLOB left LIST_DIRECTORIES true "${folder}/*")
  if(left)
    break()
  endif()
  file(REMOVE_RECURSE "${folder}")
  get_filename_component(folder "${folder}" DIRECTORY)
endforeach()

# The tarball's command that turns the log-on saying on and off: the entry
# it writes names the program wherever the archive was unpacked, which a
# command in the documents cannot spell for every folder's name.
file(GLOB_RECURSE programs LIST_DIRECTORIES false
  "${CPACK_TEMPORARY_DIRECTORY}/*/bin/sagelot32"
  "${CPACK_TEMPORARY_DIRECTORY}/bin/sagelot32")
list(LENGTH programs found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "no bin/sagelot32 staged, or more than one: ${programs}")
endif()
get_filename_component(bin "${programs}" DIRECTORY)
file(COPY "${SAGELOT_LOGON_SCRIPT}" DESTINATION "${bin}"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                   GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
