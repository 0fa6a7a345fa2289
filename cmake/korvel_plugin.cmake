# korvel_add_plugin(<target> NAME <file name> EXTENSION <ift|sft> DIRECTORY <output folder>
#                   SOURCES <files...> [DEFINITIONS <definitions...>] [SYMBOLIC] [INSTALL])
# A plug-in module as callers ship them: it links nothing of the library (base classes it needs
# are compiled into it) and imports only system libraries. SYMBOLIC binds the module's calls to
# its own copies of those base classes, whatever else the process has loaded. INSTALL marks a
# plug-in that comes with the library: it is also copied into the build's plug-in folder (where
# DefaultPluginFolder finds it) and installed.
function(korvel_add_plugin target)
  cmake_parse_arguments(PLUGIN "SYMBOLIC;INSTALL" "NAME;EXTENSION;DIRECTORY" "SOURCES;DEFINITIONS" ${ARGN})
  add_library(${target} MODULE ${PLUGIN_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${PLUGIN_NAME} PREFIX "" SUFFIX ".${PLUGIN_EXTENSION}"
                        LIBRARY_OUTPUT_DIRECTORY ${PLUGIN_DIRECTORY})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${KORVEL_WARNINGS})
  target_compile_definitions(${target} PRIVATE ${PLUGIN_DEFINITIONS})
  if(KORVEL_SANITIZE)
    # The vptr check's references to the library's type information (of the streams a plug-in
    # reads) would be left unresolved in a module that links nothing of the library.
    target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
  endif()
  if(WIN32)
    # The entry points are looked up by their plain names, without the stdcall decoration.
    target_link_options(${target} PRIVATE -Wl,--kill-at)
  elseif(PLUGIN_SYMBOLIC)
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  endif()
  if(PLUGIN_INSTALL)
    if(NOT PLUGIN_DIRECTORY STREQUAL KORVEL_PLUGIN_BUILD_DIR)
      add_custom_command(TARGET ${target} POST_BUILD
                         COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVEL_PLUGIN_BUILD_DIR}
                         COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${KORVEL_PLUGIN_BUILD_DIR}/)
    endif()
    install(TARGETS ${target} LIBRARY DESTINATION ${KORVEL_INSTALL_PLUGINDIR} COMPONENT runtime
                              RUNTIME DESTINATION ${KORVEL_INSTALL_PLUGINDIR} COMPONENT runtime)
  endif()
endfunction()
