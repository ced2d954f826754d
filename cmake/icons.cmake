# The program's icons and pictures, every one rendered at build time from
# the one drawing packaging/sagelot32.svg: rsvg-convert (librsvg) draws each
# size, icotool (icoutils) packs the Windows icon. Both write no time or
# name into what they make, so every build gives the same bytes.
# Asked for only by a build that makes them: the program alone (the run
# preset) needs neither tool.
find_program(SAGELOT_RSVG_CONVERT rsvg-convert)
find_program(SAGELOT_ICOTOOL icotool)
set(SAGELOT_ICON_SVG ${PROJECT_SOURCE_DIR}/packaging/sagelot32.svg)

# The command that runs tool, or one that says which package brings it.
function(sagelot_icon_tool variable tool package)
  if(${variable})
    set(${variable}_COMMAND ${${variable}} PARENT_SCOPE)
  else()
    set(${variable}_COMMAND ${CMAKE_COMMAND} -E echo
        "${tool} is needed to render the icons: install ${package}"
        COMMAND ${CMAKE_COMMAND} -E false PARENT_SCOPE)
  endif()
endfunction()

# The drawing as a PNG of size x size pixels at out.
function(sagelot_render_icon out size)
  get_filename_component(folder ${out} DIRECTORY)
  sagelot_icon_tool(SAGELOT_RSVG_CONVERT rsvg-convert librsvg2-bin)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    # Written whole, then renamed: a failed run leaves no half image.
    COMMAND ${SAGELOT_RSVG_CONVERT_COMMAND} -w ${size} -h ${size} -f png
            -o ${out}.new ${SAGELOT_ICON_SVG}
    COMMAND ${CMAKE_COMMAND} -E rename ${out}.new ${out}
    DEPENDS ${SAGELOT_ICON_SVG}
    COMMENT "Rendering the icon at ${size} px"
    VERBATIM)
endfunction()

# The Windows icon at out: an image for every size Windows draws it at on a
# display scaled from 100 % to 200 % and in Explorer's views, 16 to 64 px
# as 32-bit bitmaps with alpha, 256 px as a PNG (a bitmap would take
# 256 KiB), as Windows Vista and later read it.
function(sagelot_windows_icon out)
  sagelot_icon_tool(SAGELOT_ICOTOOL icotool icoutils)
  get_filename_component(folder ${out} DIRECTORY)
  set(images)
  set(rendered)
  foreach(size 16 20 24 32 40 48 64 256)
    set(image ${folder}/icon-images/${size}.png)
    sagelot_render_icon(${image} ${size})
    if(size EQUAL 256)
      list(APPEND images --raw=${image})
    else()
      list(APPEND images ${image})
    endif()
    list(APPEND rendered ${image})
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND ${SAGELOT_ICOTOOL_COMMAND} --create --output=${out}.new ${images}
    COMMAND ${CMAKE_COMMAND} -E rename ${out}.new ${out}
    DEPENDS ${rendered}
    COMMENT "Packing the program's icon"
    VERBATIM)
endfunction()
