# The one time stamp a release carries: SOURCE_DATE_EPOCH when the caller
# sets it, else the time of the commit being built, else a fixed date (a
# source tree without git), so two builds of one commit agree.
set(SAGELOT_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(NOT SAGELOT_SOURCE_DATE_EPOCH)
  find_package(Git QUIET)
  if(GIT_FOUND)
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
