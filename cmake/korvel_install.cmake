# What `cmake --install` lays out, and the packages cpack makes of it:
#   lib/libkorvel.so.X.Y.Z (+ soname and development links), lib/libkorvel_static.a,
#   include/korvel/, the plug-ins that come with the library (lib/korvel/plugins; bin/plugins on
#   Windows, beside Korvel.dll), lib/cmake/Korvel/ (find_package(Korvel): Korvel::korvel,
#   Korvel::korvel_static) and lib/pkgconfig/korvel.pc, korvel-static.pc.
# Nothing written here holds an absolute path: an installed tree can be moved as a whole.
include(CMakePackageConfigHelpers)

set(KORVEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Korvel)
set(KORVEL_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS korvel EXPORT KorvelTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(TARGETS korvel_static EXPORT KorvelTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/korvel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development)
# Installed targets find the headers under include/ of their own tree.
target_include_directories(korvel INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_include_directories(korvel_static INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

if(WIN32)
  # A program linking the static library carries the image dialog's template and strings itself:
  # the build compiles the resource script into each program; an installed tree gives the
  # compiled resources as one object that the imported target links.
  add_library(korvel_resources OBJECT ${KORVEL_RESOURCE_SCRIPT})
  install(FILES $<TARGET_OBJECTS:korvel_resources> DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RENAME korvel_resources.o COMPONENT development)
  target_link_libraries(korvel_static INTERFACE
    "$<INSTALL_INTERFACE:\${_IMPORT_PREFIX}/${CMAKE_INSTALL_LIBDIR}/korvel_resources.o>")
endif()

install(EXPORT KorvelTargets NAMESPACE Korvel:: DESTINATION ${KORVEL_INSTALL_CMAKEDIR}
        COMPONENT development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/KorvelConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/KorvelConfig.cmake
                              INSTALL_DESTINATION ${KORVEL_INSTALL_CMAKEDIR}
                              PATH_VARS KORVEL_INSTALL_PLUGINDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/KorvelConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/KorvelConfig.cmake ${CMAKE_BINARY_DIR}/KorvelConfigVersion.cmake
        DESTINATION ${KORVEL_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config: the prefix is found from the .pc file's own folder.
file(RELATIVE_PATH KORVEL_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${KORVEL_INSTALL_PKGCONFIGDIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KORVEL_PC_TO_PREFIX "${KORVEL_PC_TO_PREFIX}")
list(JOIN KORVEL_PKGCONFIG_REQUIRES ", " KORVEL_PC_REQUIRES)
list(JOIN KORVEL_PKGCONFIG_SYSTEM_LIBS " " KORVEL_PC_SYSTEM_LIBS)
foreach(pc korvel korvel-static)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/${pc}.pc.in ${CMAKE_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${pc}.pc DESTINATION ${KORVEL_INSTALL_PKGCONFIGDIR} COMPONENT development)
endforeach()

# --- packages ---
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VENDOR "Korvel")
set(CPACK_PACKAGE_CONTACT "Korvel developers <korvel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "2D multimedia and game runtime: surfaces, blitter, sprites, image and sound plug-ins")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES OFF)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_PACKAGE_FILE_NAME korvel-${PROJECT_VERSION}-win32)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
else()
  set(CPACK_GENERATOR "TGZ;DEB")
  set(CPACK_PACKAGE_FILE_NAME korvel-${PROJECT_VERSION}-linux-x86_64)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  # Two Debian packages, as Debian splits libraries: the shared library with its plug-ins, and
  # what a program builds with (headers, static library, CMake and pkg-config files).
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime development)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libkorvel${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkorvel-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  list(JOIN KORVEL_DEBIAN_DEV_DEPENDS ", " korvel_dev_depends)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
      "libkorvel${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION}), ${korvel_dev_depends}")
endif()
include(CPack)
