# The GUI's images: tools/qv_icons draws every entry of
# libtrestleui/icons/icons.def into the build tree with an icons.qrc, and rcc
# compiles them into the target as :/images/<name>.
function(qv_gui_icons target list)
  file(STRINGS "${list}" lines REGEX "^ICON\\(")
  set(dir "${CMAKE_BINARY_DIR}/generated/gui-icons")
  set(outputs "${dir}/icons.qrc")
  foreach(line ${lines})
    string(REGEX REPLACE "^ICON\\(([^,]+),.*$" "\\1" name "${line}")
    string(STRIP "${name}" name)
    list(APPEND outputs "${dir}/${name}")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list}")
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    # A build step, not a test: a sanitizer build's leak report of the
    # platform's font libraries must not fail the build.
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:qv_icons> "${list}" "${dir}"
    DEPENDS qv_icons "${list}"
    COMMENT "Drawing the GUI images"
    VERBATIM)
  set(source "${CMAKE_BINARY_DIR}/generated/qrc_gui_icons.cpp")
  add_custom_command(
    OUTPUT "${source}"
    COMMAND Qt6::rcc --name gui_icons --output "${source}" "${dir}/icons.qrc"
    DEPENDS ${outputs}
    COMMENT "Compiling the GUI images"
    VERBATIM)
  set_source_files_properties("${source}" PROPERTIES GENERATED TRUE SKIP_AUTOGEN TRUE)
  target_sources(${target} PRIVATE "${source}")
endfunction()
