# The one time stamp a release carries, so two builds of one release agree:
#  - the source archive's own (cmake/source_release.cmake, written into it
#    by scripts/release.sh), for the version it names;
#  - else SOURCE_DATE_EPOCH, when the caller sets it;
#  - else the time of the commit being built, where the source folder is
#    the top of its own git checkout (unpacked inside someone else's
#    repository, that repository's commits are not this release's);
#  - else a fixed date.
set(SAGELOT_SOURCE_DATE_EPOCH "")
set(release_file ${PROJECT_SOURCE_DIR}/cmake/source_release.cmake)
if(EXISTS ${release_file})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${release_file})
  include(${release_file})
  if(SAGELOT_RELEASE_VERSION STREQUAL PROJECT_VERSION)
    set(SAGELOT_SOURCE_DATE_EPOCH "${SAGELOT_RELEASE_EPOCH}")
  else()
    # A tree changed to another version is no longer that release.
    message(STATUS "cmake/source_release.cmake is of version "
      "${SAGELOT_RELEASE_VERSION}, not ${PROJECT_VERSION}: not taken")
  endif()
endif()
if(NOT SAGELOT_SOURCE_DATE_EPOCH)
  set(SAGELOT_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
endif()
if(NOT SAGELOT_SOURCE_DATE_EPOCH)
  find_package(Git QUIET)
  set(git_top "")
  if(GIT_FOUND)
    execute_process(
      COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE git_top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
      RESULT_VARIABLE git_failed)
    if(git_failed)
      set(git_top "")
    endif()
  endif()
  get_filename_component(source_real ${PROJECT_SOURCE_DIR} REALPATH)
  if(git_top)
    get_filename_component(git_top ${git_top} REALPATH)
  endif()
  if(git_top AND git_top STREQUAL source_real)
    execute_process(
      COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE SAGELOT_SOURCE_DATE_EPOCH
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_failed)
    if(git_failed)
      set(SAGELOT_SOURCE_DATE_EPOCH "")
    else()
      # A new commit configures again, so the time follows it.
      execute_process(
        COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(EXISTS ${git_dir}/logs/HEAD)
        set_property(DIRECTORY APPEND PROPERTY
          CMAKE_CONFIGURE_DEPENDS ${git_dir}/logs/HEAD)
      endif()
    endif()
  endif()
endif()
if(NOT SAGELOT_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  # 2026-12-22 00:00 UTC, the date of the manual page.
  set(SAGELOT_SOURCE_DATE_EPOCH 1797897600)
endif()
