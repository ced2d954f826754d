# Run by CPack after staging, for the Debian package of a cross build or
# of programs built on another system (SAGELOT_BUILT_ELSEWHERE): the
# C library version it needs is the highest GLIBC_ symbol version the two
# programs import, as dpkg-shlibdeps would find it for the host.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(versions)
foreach(program sagelot32 sagelot32-box)
  set(path "${CPACK_TEMPORARY_DIRECTORY}/usr/lib/sagelot32/${program}")
  execute_process(COMMAND "${CPACK_SAGELOT_OBJDUMP}" -T "${path}"
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CPACK_SAGELOT_OBJDUMP} could not read ${path}")
  endif()
  if(symbols MATCHES "GLIBCXX_|CXXABI_")
    # The C++ runtime's package and version are the host's to know only.
    message(FATAL_ERROR "${program} links the system's libstdc++, whose "
      "package a cross build cannot name: configure it with "
      "-DSAGELOT_STATIC_RUNTIME=ON")
  endif()
  string(REGEX MATCHALL "GLIBC_[0-9.]+" found "${symbols}")
  list(APPEND versions ${found})
endforeach()
list(TRANSFORM versions REPLACE "^GLIBC_" "")
if(NOT versions)
  message(FATAL_ERROR "no C library version found in the staged programs")
endif()
list(SORT versions COMPARE NATURAL ORDER DESCENDING)
list(GET versions 0 highest)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${highest})")
