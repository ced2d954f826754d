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
# The configuration folders, empty now.
get_filename_component(folder "${sayings}" DIRECTORY)
file(REMOVE "${folder}")
get_filename_component(parent "${folder}" DIRECTORY)
file(GLOB left "${parent}/*")
if(NOT left)
  file(REMOVE_RECURSE "${parent}")
endif()
