# The per-user Windows installer, made with NSIS from what `cmake --install
# --strip` puts into a staging folder, so it carries the same files as the
# zip. It lands beside the zip.
find_program(MAKENSIS makensis)
if(NOT MAKENSIS)
  message(STATUS "makensis not found: no Windows installer")
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(SAGELOT_SETUP
  ${CMAKE_BINARY_DIR}/Sagelot32-${PROJECT_VERSION}-setup.exe)
set(stage ${CMAKE_BINARY_DIR}/setup-stage)
set(script ${PROJECT_SOURCE_DIR}/packaging/setup.nsi)
# The licence page shows the project's LICENSE; Windows' edit control wants
# CR LF line ends.
set(SAGELOT_SETUP_LICENSE ${CMAKE_BINARY_DIR}/setup-LICENSE.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence_text)
# Written only when it changes, so the installer is not made again for
# nothing.
file(CONFIGURE OUTPUT ${SAGELOT_SETUP_LICENSE} CONTENT "${licence_text}"
  @ONLY NEWLINE_STYLE CRLF)
set(waiter ${CMAKE_BINARY_DIR}/setup-uninstaller/Sagelot32-uninstall.exe)
# A signed release signs the programs before they go in, and the installer
# and its uninstaller as makensis writes them.
set(sign_program "")
set(sign_setup "")
if(SAGELOT_SIGN_SCRIPT)
  set(sign_program COMMAND ${SAGELOT_SIGN_SCRIPT} ${stage}/Sagelot32.exe
                   ${stage}/Sagelot32w.exe
                   ${waiter})
  set(sign_setup -DSIGN=${SAGELOT_SIGN_SCRIPT})
endif()
# The welcome and finish pages' picture, drawn from the program's icon.
set(side ${CMAKE_BINARY_DIR}/setup-side.bmp)
add_custom_command(OUTPUT ${side}
  COMMAND ${Python3_EXECUTABLE}
          ${PROJECT_SOURCE_DIR}/packaging/make_side_picture.py ${side}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/make_side_picture.py
          ${PROJECT_SOURCE_DIR}/src/support/resources/make_icon.py
  COMMENT "Drawing the installer's picture"
  VERBATIM)
add_custom_command(OUTPUT ${SAGELOT_SETUP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  # strip writes SOURCE_DATE_EPOCH into the program as its link time, else
  # the time it runs at: 0 for none.
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
          ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${stage}
          --strip
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:sagelot32_uninstall>
          ${waiter}
  ${sign_program}
  COMMAND ${MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${PROJECT_VERSION}
          -DSTAGE=${stage} -DWAITER=${waiter} -DSIDE=${side} -DICON=${CMAKE_BINARY_DIR}/src/sagelot32.ico
          -DLICENSE=${SAGELOT_SETUP_LICENSE} ${sign_setup}
          -DOUTFILE=${SAGELOT_SETUP} -DHEADER=${CMAKE_BINARY_DIR}/setup-header.tmp
          -DPYTHON=${Python3_EXECUTABLE} ${script}
  DEPENDS sagelot32 sagelot32w sagelot32_uninstall sayings_file ${SAGELOT_ASC} ${script} ${docs}
          ${windows_licences}
          ${SAGELOT_SETUP_LICENSE}
          ${PROJECT_SOURCE_DIR}/packaging/brand_pe.py ${side}
  COMMENT "Making the Windows installer"
  VERBATIM)
add_custom_target(setup ALL DEPENDS ${SAGELOT_SETUP})
