# Run by CPack after it has installed into its staging folder: every file,
# link and folder there gets the release's time, and every file and folder
# the mode a package wants (0755 for folders and programs, 0644 for the
# rest), so the packages hold no build times and do not follow the
# builder's umask. Links keep theirs, which nothing reads.
file(GLOB_RECURSE staged LIST_DIRECTORIES true
  "${CPACK_TEMPORARY_DIRECTORY}/*")
list(APPEND staged "${CPACK_TEMPORARY_DIRECTORY}")
execute_process(
  COMMAND chmod -R u=rwX,go=rX "${CPACK_TEMPORARY_DIRECTORY}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not set the modes of the staged files")
endif()
execute_process(
  COMMAND touch -h -d "@${SAGELOT_SOURCE_DATE_EPOCH}" ${staged}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not set the times of the staged files")
endif()
