# Builds against the C library of another root (SAGELOT_SYSROOT, made by
# scripts/debian11-root.sh): its headers and libraries instead of the
# machine's, with this machine's compiler, its flags and its static
# libstdc++. The release's Linux programs are built so, to run on glibc
# 2.31 and later. Used as the toolchain file of a native build, and by the
# cross toolchains when SAGELOT_SYSROOT is set.
if(NOT SAGELOT_SYSROOT)
  message(FATAL_ERROR "SAGELOT_SYSROOT names no root")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SAGELOT_SYSROOT)
set(CMAKE_SYSROOT ${SAGELOT_SYSROOT})
file(GLOB crt1 ${SAGELOT_SYSROOT}/usr/lib/*-linux-gnu*/crt1.o)
list(LENGTH crt1 roots)
if(NOT roots EQUAL 1)
  message(FATAL_ERROR "no C library (one crt1.o) in ${SAGELOT_SYSROOT}: ${crt1}")
endif()
get_filename_component(libdir ${crt1} DIRECTORY)
get_filename_component(multiarch ${libdir} NAME)
# The compiler's own search path climbs out of its folder into the
# machine's libraries (.../gcc/<triplet>/12/../../../<triplet>); the root's
# come first, its start files too (-B).
set(flags "-B${libdir}/ -L${libdir} -L${SAGELOT_SYSROOT}/lib/${multiarch}")
set(CMAKE_EXE_LINKER_FLAGS_INIT ${flags})
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${flags})
set(CMAKE_MODULE_LINKER_FLAGS_INIT ${flags})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# A cross compiler searches the C library headers of its own folder
# (/usr/<triplet>/include) before the root's: its search list is kept but
# for those, the C++ library's and its own headers first, then the root's.
if(CMAKE_CXX_COMPILER)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} --sysroot=${SAGELOT_SYSROOT}
      -xc++ -E -v -
    INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE report)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
    OUTPUT_VARIABLE own OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(own ${own} REALPATH)
  string(REGEX REPLACE ".*search starts here:\n(.*)End of search list.*" "\\1"
    report "${report}")
  string(REGEX REPLACE "\n" ";" report "${report}")
  set(kept)
  set(dropped FALSE)
  foreach(line IN LISTS report)
    string(STRIP "${line}" dir)
    if(NOT dir)
      continue()
    endif()
    get_filename_component(dir ${dir} REALPATH)
    if(dir MATCHES "^${SAGELOT_SYSROOT}/" OR dir MATCHES "/c\\+\\+/"
       OR dir STREQUAL own)
      string(APPEND kept " -isystem ${dir}")
    else()
      set(dropped TRUE)
    endif()
  endforeach()
  if(dropped)
    set(CMAKE_CXX_FLAGS_INIT "-nostdinc${kept}")
  endif()
endif()
