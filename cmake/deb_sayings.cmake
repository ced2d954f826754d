# Run by CPack after it has installed into its staging folder, for the
# Debian package and the RPM: the sayings are the one file a user edits, so
# they live in /etc/sagelot32/ as a conffile (dpkg asks before it replaces
# an edited one; rpm keeps an edited one as %config(noreplace)), and the
# program's folder holds a link to them, since the program finds its
# sayings beside itself.
if(NOT CPACK_GENERATOR MATCHES "^(DEB|RPM)$")
  return()
endif()
set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(packaged "${root}/usr/lib/sagelot32/sagelot32.asc")
set(conffile "/etc/sagelot32/sagelot32.asc")
if(NOT EXISTS "${packaged}" OR IS_SYMLINK "${packaged}")
  message(FATAL_ERROR "no sayings file staged at ${packaged}")
endif()
file(MAKE_DIRECTORY "${root}/etc/sagelot32")
file(RENAME "${packaged}" "${root}${conffile}")
# Absolute: the link leaves /usr, as Debian's policy wants it then.
file(CREATE_LINK "${conffile}" "${packaged}" SYMBOLIC)
