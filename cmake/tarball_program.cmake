# Run by CPack after it has installed into its staging folder, for the
# Linux tarball only: its program is the statically linked one
# (sagelot32-static), which runs on any Linux of its machine whatever its C
# library, unpacked anywhere. The Debian package keeps the dynamic one.
if(NOT CPACK_GENERATOR STREQUAL "TGZ" OR NOT SAGELOT_STATIC_PROGRAM)
  return()
endif()
file(GLOB_RECURSE staged "${CPACK_TEMPORARY_DIRECTORY}/*/lib/sagelot32/sagelot32")
if(NOT staged)
  file(GLOB staged "${CPACK_TEMPORARY_DIRECTORY}/lib/sagelot32/sagelot32")
endif()
list(LENGTH staged found)
if(NOT found EQUAL 1 OR NOT EXISTS "${SAGELOT_STATIC_PROGRAM}")
  message(FATAL_ERROR "no program staged (${staged}) or no static program "
                      "built (${SAGELOT_STATIC_PROGRAM})")
endif()
# Written beside the staged one and renamed over it, stripped as the rest.
set(copy "${staged}.static")
execute_process(
  COMMAND "${SAGELOT_STRIP}" -o "${copy}" "${SAGELOT_STATIC_PROGRAM}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not strip ${SAGELOT_STATIC_PROGRAM}")
endif()
file(RENAME "${copy}" "${staged}")
