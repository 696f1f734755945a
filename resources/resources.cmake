# The kit's resource bundles, made at build time: zorta-resgen draws the pictures and
# fills the style-sheet template from the colour table; rcc then compiles the three
# bundles img, main and qss. Included by the kit library's CMakeLists (rules and
# sources must share one directory); sets ZORTA_KIT_RESOURCE_SOURCES.
find_file(ZORTA_ICON_FONT fontawesome-webfont.ttf
          PATHS /usr/share/fonts-font-awesome/fonts /usr/share/fonts/truetype/font-awesome
          NO_DEFAULT_PATH)
if(NOT ZORTA_ICON_FONT)
  message(FATAL_ERROR "fontawesome-webfont.ttf not found: install the Debian package fonts-font-awesome")
endif()

add_executable(zorta-resgen ${CMAKE_CURRENT_LIST_DIR}/tools/resgen.cpp)
target_link_libraries(zorta-resgen PRIVATE Qt5::Gui)

set(gen ${CMAKE_CURRENT_BINARY_DIR}/resources)
set(bundles img main qss)
set(qrcs)
foreach(b ${bundles})
  list(APPEND qrcs ${gen}/${b}.qrc)
endforeach()
add_custom_command(
  OUTPUT ${qrcs}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${gen}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:zorta-resgen> ${CMAKE_CURRENT_LIST_DIR} ${gen} ${ZORTA_ICON_FONT}
  DEPENDS zorta-resgen ${CMAKE_CURRENT_LIST_DIR}/qss/template.qss
          ${CMAKE_CURRENT_LIST_DIR}/qss/colors.tsv ${ZORTA_ICON_FONT}
  COMMENT "Drawing the kit's pictures and style sheets"
  VERBATIM)

get_target_property(rcc_exe Qt5::rcc IMPORTED_LOCATION)
set(srcs)
foreach(b ${bundles})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/qrc_${b}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${rcc_exe} --name ${b} --output ${out} ${gen}/${b}.qrc
    DEPENDS ${gen}/${b}.qrc
    COMMENT "Compiling resource bundle ${b}"
    VERBATIM)
  set_source_files_properties(${out} PROPERTIES GENERATED ON SKIP_AUTOMOC ON SKIP_AUTOUIC ON)
  list(APPEND srcs ${out})
endforeach()
set(ZORTA_KIT_RESOURCE_SOURCES ${srcs})
set(ZORTA_KIT_RESOURCE_DIR ${gen})
