# Installing and the release packages. The program, its sayings file and the
# two documents go into one folder: the program looks for its sayings beside
# itself, so it cannot be split over bin/ and share/.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  if(WIN32)
    # A cross build installs into a folder to copy onto Windows as it is.
    set(prefix ${CMAKE_BINARY_DIR}/Sagelot32)
  else()
    set(prefix /opt/sagelot32)
  endif()
  set(CMAKE_INSTALL_PREFIX ${prefix} CACHE PATH "Install folder" FORCE)
endif()

install(TARGETS sagelot32 RUNTIME DESTINATION .)
install(FILES
  ${SAGELOT_ASC}
  ${PROJECT_SOURCE_DIR}/doc/Sagelot32en.txt
  ${PROJECT_SOURCE_DIR}/doc/Sagelot32de.txt
  DESTINATION .)

set(CPACK_PACKAGE_NAME Sagelot32)
set(CPACK_PACKAGE_VENDOR "the Sagelot32 project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Shows a random saying")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_FILE_NAME
  ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
# The archives unpack into one folder named like the package.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
