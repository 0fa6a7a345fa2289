# korvel_image_plugin(<name> SOURCES <files...> [LIBRARIES <libraries...>])
# One image plug-in module (<name>.ift) in the build's plug-in folder, where programs (the demo,
# the tests, the fuzz targets) load it from, and where DefaultPluginFolder finds it; installed
# with the library.
set(KORVEL_PLUGIN_DIR ${KORVEL_PLUGIN_BUILD_DIR})
function(korvel_image_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBRARIES" ${ARGN})
  korvel_add_plugin(korvel_plugin_${name} NAME ${name} EXTENSION ift DIRECTORY ${KORVEL_PLUGIN_DIR}
                    SOURCES ${P_SOURCES} ${CMAKE_SOURCE_DIR}/src/imagefile/image_filter.cpp SYMBOLIC INSTALL)
  target_link_libraries(korvel_plugin_${name} PRIVATE ${P_LIBRARIES})
  set_property(GLOBAL APPEND PROPERTY KORVEL_IMAGE_PLUGINS korvel_plugin_${name})
endfunction()
