# Run by scripts/release.sh on the source archive's folder before it is
# packed (cmake -DTREE=<folder> -DVERSION=<version> -DEPOCH=<time> -P ...):
# writes the release it is into it, cmake/source_release.cmake, which the
# build reads before any git (cmake/release_time.cmake), and the recipe
# rpmbuild -ta finds, sagelot32.spec, from packaging/sagelot32-rpmbuild.in.
foreach(setting TREE VERSION EPOCH)
  if(NOT ${setting})
    message(FATAL_ERROR "write_source_release.cmake: ${setting} is not set")
  endif()
endforeach()
if(NOT EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "write_source_release.cmake: EPOCH is no time: ${EPOCH}")
endif()
file(WRITE ${TREE}/cmake/source_release.cmake
"# Written into the source archive by scripts/release.sh: the release this
# tree is, and its time (cmake/release_time.cmake).
set(SAGELOT_RELEASE_VERSION ${VERSION})
set(SAGELOT_RELEASE_EPOCH ${EPOCH})
")
include(${CMAKE_CURRENT_LIST_DIR}/rpm_changelog.cmake)
set(RELEASE 1)
sagelot_rpm_changelog(${TREE}/packaging/changelog ${RELEASE} CHANGELOG)
string(STRIP "${CHANGELOG}" CHANGELOG)
file(READ ${TREE}/packaging/description DESCRIPTION)
string(STRIP "${DESCRIPTION}" DESCRIPTION)
configure_file(${TREE}/packaging/sagelot32-rpmbuild.in ${TREE}/sagelot32.spec @ONLY)
