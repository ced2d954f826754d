# Writes the sayings source (UTF-8, CR LF) as one system's copy:
#   cmake -DSOURCE=<in> -DOUTPUT=<out> -DSTYLE=linux|windows -P write_sayings.cmake
# linux: UTF-8 with LF line ends, as Linux editors write it.
# windows: UTF-8 with CR LF and a byte-order mark, as Notepad saves it, so
# that Notepad opens it in the right encoding and keeps it there.
file(READ "${SOURCE}" text)
if(STYLE STREQUAL "linux")
  string(REPLACE "\r\n" "\n" text "${text}")
elseif(STYLE STREQUAL "windows")
  string(ASCII 239 187 191 mark)
  string(PREPEND text "${mark}")
else()
  message(FATAL_ERROR "STYLE must be linux or windows, not '${STYLE}'")
endif()
# A finished copy is renamed over the old one.
file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
