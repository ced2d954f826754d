# Run by CPack after it has installed into its staging folder, for a signed
# release: the Windows program in the zip is signed there.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_DIRECTORY}/*.exe")
foreach(program ${programs})
  execute_process(COMMAND "${SAGELOT_SIGN_SCRIPT}" "${program}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not sign ${program}")
  endif()
endforeach()
