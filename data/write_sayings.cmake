# Writes the sayings source (UTF-8, CR LF) as one system's copy:
#   cmake -DSOURCE=<in> -DOUTPUT=<out> -DSTYLE=linux|windows -P write_sayings.cmake
# linux: UTF-8 with LF line ends, as Linux editors write it.
# windows: UTF-8 with CR LF and a byte-order mark, as Notepad saves it, so
# that Notepad opens it in the right encoding and keeps it there.
# The bytes go through tools, not CMake strings, which drop CRs.
if(STYLE STREQUAL "linux")
  # The source holds no CR but those of its line ends.
  execute_process(COMMAND tr -d "\r" INPUT_FILE "${SOURCE}"
    OUTPUT_FILE "${OUTPUT}.tmp" RESULT_VARIABLE failed)
elseif(STYLE STREQUAL "windows")
  string(ASCII 239 187 191 mark)
  file(WRITE "${OUTPUT}.mark" "${mark}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat "${OUTPUT}.mark" "${SOURCE}"
    OUTPUT_FILE "${OUTPUT}.tmp" RESULT_VARIABLE failed)
  file(REMOVE "${OUTPUT}.mark")
else()
  message(FATAL_ERROR "STYLE must be linux or windows, not '${STYLE}'")
endif()
if(failed)
  message(FATAL_ERROR "could not write ${OUTPUT}: ${failed}")
endif()
# A finished copy is renamed over the old one.
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
