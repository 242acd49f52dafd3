# Built-in assets: every file of a folder compiled into a target as one
# generated source, a table that enters itself into the HTTP layer's asset
# registry when the library loads (libtrestle/http/KVX_HttpAssets.h).
#
#   qv_embed_assets(<target> <table> <folder>)
#       every file directly in <folder> (new files are picked up when CMake
#       re-runs, which the build does by itself);
#   qv_embed_generated_assets(<target> <table> <depends> <file>...)
#       files made by the build (listed, with the targets that make them).
set(QV_ASSET_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/QvAssetTable.cmake")

function(qv_asset_table target table depends)
  set(out "${CMAKE_BINARY_DIR}/generated/assets/${table}_assets.cpp")
  set(list_file "${CMAKE_BINARY_DIR}/generated/assets/${table}_assets.list")
  # The file list as a file, so a changed list (not only changed content)
  # makes the table again.
  string(JOIN "\n" listed ${ARGN})
  file(GENERATE OUTPUT "${list_file}" CONTENT "${listed}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DTABLE=${table} -DLIST=${list_file} -DOUT=${out} -P "${QV_ASSET_SCRIPT}"
    DEPENDS ${ARGN} "${list_file}" "${QV_ASSET_SCRIPT}" ${depends}
    COMMENT "Compiling the ${table} assets in"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

function(qv_embed_assets target table folder)
  file(GLOB files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${folder}/*")
  list(SORT files)
  qv_asset_table(${target} ${table} "" ${files})
endfunction()

function(qv_embed_generated_assets target table depends)
  qv_asset_table(${target} ${table} "${depends}" ${ARGN})
endfunction()

# The images of a list of names (one a line, '#' comments), each an entry of
# the icon table, drawn at build time by tools/qv_icons and compiled in as one
# table. The drawer runs offscreen; a sanitizer build's leak report of the
# platform's font libraries must not fail the build.
function(qv_embed_icons target table list icons)
  file(STRINGS "${list}" names REGEX "^[^#]")
  set(dir "${CMAKE_BINARY_DIR}/generated/icons/${table}")
  set(outputs)
  foreach(name ${names})
    string(STRIP "${name}" name)
    if(NOT name STREQUAL "")
      list(APPEND outputs "${dir}/${name}")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list}")
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:qv_icons> "${icons}" "${dir}" "${list}"
    DEPENDS qv_icons "${list}" "${icons}"
    COMMENT "Drawing the ${table} images"
    VERBATIM)
  qv_embed_generated_assets(${target} ${table} "" ${outputs})
endfunction()
