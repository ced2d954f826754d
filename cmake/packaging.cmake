# Installing and the release packages. The program looks for its sayings
# beside itself, so the two always share a folder: on Windows that folder
# holds the documents too; on Linux it is lib/sagelot32/, with a link in
# bin/ and the documents and the manual page under share/.
include(cmake/release_time.cmake)

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND WIN32)
  # A cross build installs into a folder to copy onto Windows as it is.
  set(CMAKE_INSTALL_PREFIX ${CMAKE_BINARY_DIR}/Sagelot32 CACHE PATH
      "Install folder" FORCE)
endif()

set(docs ${PROJECT_SOURCE_DIR}/doc/Sagelot32en.txt
         ${PROJECT_SOURCE_DIR}/doc/Sagelot32de.txt)
# The project's licence and what its programs carry from others, in every
# package. On Windows with CR LF, as Notepad wants it, and with names of
# their own, since the folder may be shared with other programs.
set(licences ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/packaging/NOTICES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${licences})
if(WIN32)
  set(windows_licences)
  foreach(text ${licences})
    get_filename_component(name ${text} NAME)
    set(copy ${CMAKE_BINARY_DIR}/package/Sagelot32-${name}.txt)
    configure_file(${text} ${copy} @ONLY NEWLINE_STYLE CRLF)
    list(APPEND windows_licences ${copy})
  endforeach()
  install(TARGETS sagelot32 sagelot32w RUNTIME DESTINATION .)
  install(FILES ${SAGELOT_ASC} ${docs} ${windows_licences} DESTINATION .)
else()
  # The system's folders (GNUInstallDirs: -DCMAKE_INSTALL_BINDIR=… and the
  # like), the program's own under the prefix's lib/, as Debian and Fedora
  # keep a program's private files.
  if(NOT CMAKE_INSTALL_DOCDIR)
    # Empty where GoogleTest's build has asked GNUInstallDirs first.
    set(CMAKE_INSTALL_DOCDIR share/doc/sagelot32 CACHE PATH
      "The documents' folder (share/doc/sagelot32)" FORCE)
  endif()
  include(GNUInstallDirs)
  set(SAGELOT_INSTALL_PROGDIR lib/sagelot32 CACHE PATH
    "The program's folder, with its box's helper and the link to its sayings")
  set(progdir ${SAGELOT_INSTALL_PROGDIR})
  set(pkg ${CMAKE_BINARY_DIR}/package)
  # gzip -n leaves out the name and time, so each build makes the same bytes.
  set(gzipped)
  foreach(source doc/sagelot32.1 packaging/changelog)
    get_filename_component(name ${source} NAME)
    add_custom_command(OUTPUT ${pkg}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg}
      COMMAND gzip -9n < ${PROJECT_SOURCE_DIR}/${source} > ${pkg}/${name}.gz
      DEPENDS ${PROJECT_SOURCE_DIR}/${source})
    list(APPEND gzipped ${pkg}/${name}.gz)
  endforeach()
  add_custom_target(package_docs ALL DEPENDS ${gzipped})
  file(MAKE_DIRECTORY ${pkg})
  file(RELATIVE_PATH to_program /root/${CMAKE_INSTALL_BINDIR}
       /root/${progdir}/sagelot32)
  file(CREATE_LINK ${to_program} ${pkg}/sagelot32 SYMBOLIC)

  install(TARGETS sagelot32 sagelot32-box RUNTIME DESTINATION ${progdir})
  install(FILES ${pkg}/sagelot32 DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${pkg}/sagelot32.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Debian's copyright names the source archive of this version.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${pkg}/copyright
    @ONLY)
  install(FILES ${docs} ${pkg}/copyright
          ${licences} ${pkg}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/doc/sagelot32-logon.desktop
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  # The sayings are the one file a user edits: they go into the system's
  # configuration folder (/etc for the prefix /usr, as GNUInstallDirs has
  # it, worked out for the prefix the install is given), and the program's
  # folder holds an absolute link to them, since the program finds its
  # sayings beside itself. The tarball keeps them beside the program
  # (cmake/tarball_sayings.cmake).
  install(CODE "
    set(etc \"${CMAKE_INSTALL_SYSCONFDIR}\")
    if(NOT IS_ABSOLUTE \"\${etc}\")
      if(CMAKE_INSTALL_PREFIX MATCHES \"^/(usr/?)?$\")
        set(etc \"/\${etc}\")
      elseif(CMAKE_INSTALL_PREFIX MATCHES \"^/opt/\")
        set(etc \"/\${etc}\${CMAKE_INSTALL_PREFIX}\")
      else()
        set(etc \"\${CMAKE_INSTALL_PREFIX}/\${etc}\")
      endif()
    endif()
    file(INSTALL DESTINATION \"\${etc}/sagelot32\" TYPE FILE
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
         FILES \"${SAGELOT_ASC}\")
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${progdir}/sagelot32.asc\")
    message(STATUS \"Installing: \${link} -> \${etc}/sagelot32/sagelot32.asc\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"\${etc}/sagelot32/sagelot32.asc\" \"\${link}\" SYMBOLIC)
    # file(INSTALL) lists what it installs; the link is listed here, as
    # the manifest names files (without DESTDIR), so that
    # install_manifest.txt names everything the install made.
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES
      \"\${CMAKE_INSTALL_PREFIX}/${progdir}/sagelot32.asc\")
  ")

  # The menu entry, its icon in the sizes of the hicolor theme and as the
  # drawing itself (cmake/icons.cmake), and what the software centres show.
  # The desktops' triggers update their caches: the packages run no script.
  set(icon_sizes 16 22 24 32 48 64 128 256)
  set(icons)
  foreach(size ${icon_sizes})
    set(icon ${pkg}/icons/hicolor/${size}x${size}/apps/sagelot32.png)
    sagelot_render_icon(${icon} ${size})
    list(APPEND icons ${icon})
  endforeach()
  add_custom_target(package_icons ALL DEPENDS ${icons})
  install(DIRECTORY ${pkg}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
  install(FILES ${SAGELOT_ICON_SVG}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/sagelot32.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The release's date, from its time.
  set(build_time "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${SAGELOT_SOURCE_DATE_EPOCH})
  string(TIMESTAMP SAGELOT_RELEASE_DATE "%Y-%m-%d" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${build_time}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/org.example.sagelot32.metainfo.xml
    ${pkg}/org.example.sagelot32.metainfo.xml @ONLY)
  install(FILES ${pkg}/org.example.sagelot32.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

set(CPACK_PACKAGE_NAME Sagelot32)
set(CPACK_PACKAGE_VENDOR "the Sagelot32 project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Shows a random saying")
set(CPACK_PACKAGE_CONTACT "the Sagelot32 project <sagelot32@example.org>")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_FILE_NAME
  ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
# The archives unpack into one folder named like the package.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
# The same bytes from every build of a commit: fixed times in the staged
# files, and the settings the generators read when they run.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/tarball_sayings.cmake
                             ${PROJECT_SOURCE_DIR}/cmake/tarball_program.cmake
                             ${PROJECT_SOURCE_DIR}/cmake/stage_times.cmake)
if(TARGET sagelot32-static)
  get_target_property(static_dir sagelot32-static RUNTIME_OUTPUT_DIRECTORY)
  set(SAGELOT_STATIC_PROGRAM ${static_dir}/${SAGELOT_EXE_NAME})
endif()
# A maintainer's signed release: the command that signs a Windows file in
# place (scripts/sign.sh, which takes the certificate from the
# environment). Empty, the default, for the unsigned release.
set(SAGELOT_SIGN_SCRIPT "" CACHE FILEPATH
  "Signs a Windows file in place (scripts/sign.sh); empty: no signing")
if(WIN32 AND SAGELOT_SIGN_SCRIPT)
  # Before the times are set: signing writes the file.
  list(PREPEND CPACK_PRE_BUILD_SCRIPTS
    ${PROJECT_SOURCE_DIR}/cmake/sign_staged.cmake)
endif()
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/sorted_archives.cmake
                              ${PROJECT_SOURCE_DIR}/cmake/deb_installed_size.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackRelease.cmake)
configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack_release.cmake.in
  ${CPACK_PROJECT_CONFIG_FILE} @ONLY)

# The Debian package: /usr/lib/sagelot32/ and the rest under /usr/share.
set(CPACK_DEBIAN_PACKAGE_NAME sagelot32)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above this text, which the source archive's
# rpmbuild recipe has too.
file(READ ${PROJECT_SOURCE_DIR}/packaging/description description)
string(STRIP "${description}" CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/packaging/description)
# Given as text, CPack reads no description file: the default one lies in
# the configuring CMake's own folder, which the release's CPack, on another
# system than its builds (SAGELOT_BUILT_ELSEWHERE), does not have.
set(CPACK_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
# The sayings are a conffile in /etc (the install puts them there).
configure_file(${PROJECT_SOURCE_DIR}/packaging/conffiles
  ${CMAKE_BINARY_DIR}/package/deb/conffiles COPYONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package/deb/conffiles)
# dpkg-shlibdeps finds the libraries the programs link: the C library, and
# libstdc++ and libgcc unless they are linked in (SAGELOT_STATIC_RUNTIME).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The own X box needs only these two, and FriBidi for right-to-left
# sayings; GTK comes with every desktop that has its dialog, and would bring
# a desktop's worth of packages elsewhere.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libx11-6, libxft2, libfribidi0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libgtk-3-0")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The arm64 packages, from the cross build, and the packages of programs
# built on another system than the one CPack runs on (the release's, built
# in a Debian 11 root and packed on this machine: SAGELOT_BUILT_ELSEWHERE).
# dpkg names the host's architecture, and dpkg-shlibdeps knows the host's
# libraries only (whose libpthread it dates to glibc 2.34): the C
# library's version comes from the programs' own symbol versions instead,
# read from the staged files (cmake/cross_depends.cmake).
option(SAGELOT_BUILT_ELSEWHERE
  "The packages are made on another system than the programs' (their C library's version from their symbols)"
  OFF)
mark_as_advanced(SAGELOT_BUILT_ELSEWHERE)
if(NOT WIN32 AND CMAKE_CROSSCOMPILING)
  if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    message(FATAL_ERROR "No Debian architecture for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
if(NOT WIN32 AND (CMAKE_CROSSCOMPILING OR SAGELOT_BUILT_ELSEWHERE))
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_SAGELOT_OBJDUMP ${CMAKE_OBJDUMP})
  list(PREPEND CPACK_PRE_BUILD_SCRIPTS
    ${PROJECT_SOURCE_DIR}/cmake/cross_depends.cmake)
endif()

# The RPM, for Fedora, RHEL 9 and its rebuilds and openSUSE, made with Debian's rpm tools where they
# are (scripts/release.sh insists on them). The same files as the Debian
# package, the sayings as a configuration file in /etc that an upgrade
# leaves alone once edited (the install puts them there).
find_program(SAGELOT_RPMBUILD rpmbuild)
if(NOT WIN32 AND SAGELOT_RPMBUILD)
  list(APPEND CPACK_GENERATOR RPM)
endif()
set(CPACK_RPM_PACKAGE_NAME sagelot32)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_RPM_PACKAGE_LICENSE "MIT")
set(CPACK_RPM_PACKAGE_GROUP "Amusements/Games")
set(CPACK_RPM_PACKAGE_URL "https://example.org/sagelot32")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
# Its files have one place, as the Debian package's (only the RPM reads
# this).
set(CPACK_PACKAGE_RELOCATABLE OFF)
# What the programs link (the C library) rpm finds by itself. The
# libraries the box opens are named by their sonames, which Fedora's and
# openSUSE's packages (libX11 and libX11-6, ...) both provide: the own X
# box's and FriBidi's recommended, GTK 3's suggested, as for the Debian
# package.
set(CPACK_RPM_SPEC_MORE_DEFINE "Recommends: libX11.so.6()(64bit)
Recommends: libXft.so.2()(64bit)
Recommends: libfribidi.so.0()(64bit)
Suggests: libgtk-3.so.0()(64bit)
Packager: ${CPACK_PACKAGE_CONTACT}
%define _buildhost sagelot32
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_epoch 1
%define debug_package %{nil}
%define _build_id_links none
%define __os_install_post %{nil}")
set(CPACK_RPM_USER_FILELIST
  "%config(noreplace) /etc/sagelot32/sagelot32.asc"
  "%doc /usr/share/doc/sagelot32/Sagelot32en.txt"
  "%doc /usr/share/doc/sagelot32/Sagelot32de.txt"
  "%doc /usr/share/doc/sagelot32/changelog.gz"
  "%doc /usr/share/doc/sagelot32/examples/sagelot32-logon.desktop"
  "%license /usr/share/doc/sagelot32/copyright"
  "%license /usr/share/doc/sagelot32/LICENSE"
  "%license /usr/share/doc/sagelot32/NOTICES")
# Folders that belong to the system, not to the package.
set(icon_folders /usr/share/icons /usr/share/icons/hicolor)
foreach(size 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256 scalable)
  list(APPEND icon_folders /usr/share/icons/hicolor/${size}
    /usr/share/icons/hicolor/${size}/apps)
endforeach()
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /etc /usr/share/man
  /usr/share/man/man1 /usr/share/doc /usr/share/applications
  /usr/share/metainfo ${icon_folders})
set(CPACK_RPM_COMPRESSION_TYPE xz)
# The RPM's changelog is the Debian package's (packaging/changelog), in
# rpm's form (cmake/rpm_changelog.cmake).
include(cmake/rpm_changelog.cmake)
sagelot_rpm_changelog(${PROJECT_SOURCE_DIR}/packaging/changelog
  ${CPACK_RPM_PACKAGE_RELEASE} rpm_changes)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/packaging/changelog)
# Written only when it changes (CMake 3.18's file(CONFIGURE) refuses a "<").
file(WRITE ${CMAKE_BINARY_DIR}/package/rpm-changelog.new "${rpm_changes}")
configure_file(${CMAKE_BINARY_DIR}/package/rpm-changelog.new
  ${CMAKE_BINARY_DIR}/package/rpm-changelog COPYONLY)
set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_BINARY_DIR}/package/rpm-changelog)
include(CPack)

if(WIN32)
  include(cmake/installer.cmake)
endif()
