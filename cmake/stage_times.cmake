# Run by CPack after it has installed into its staging folder: every file,
# link and folder there gets the release's time, so the archives hold no
# build times.
file(GLOB_RECURSE staged LIST_DIRECTORIES true
  "${CPACK_TEMPORARY_DIRECTORY}/*")
list(APPEND staged "${CPACK_TEMPORARY_DIRECTORY}")
execute_process(
  COMMAND touch -h -d "@${SAGELOT_SOURCE_DATE_EPOCH}" ${staged}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not set the times of the staged files")
endif()
