# The sound format tests' inputs (tests/sound_files/make_sound_files.cmake), made at build time in
# <build>/sound_files with sox, oggenc, oggdec and flac from the build machine (setup.sh installs
# them; without them the tests that need the files skip, saying so).
set(KORVEL_SOUND_FILES_DIR ${CMAKE_BINARY_DIR}/sound_files)
set(KORVEL_SOUND_FILES tone.wav tone8.wav tone.ogg long.ogg tone16.flac tone24.flac tone8.flac long.flac
    tone.ogg.raw long.ogg.raw short.ogg short.flac short24.flac short8.flac bench.ogg bench.flac)
foreach(tool SOX OGGENC OGGDEC FLAC)
  string(TOLOWER ${tool} program)
  find_program(KORVEL_${tool}_PROGRAM ${program} NO_CMAKE_FIND_ROOT_PATH)
endforeach()
if(KORVEL_SOX_PROGRAM AND KORVEL_OGGENC_PROGRAM AND KORVEL_OGGDEC_PROGRAM AND KORVEL_FLAC_PROGRAM)
  list(TRANSFORM KORVEL_SOUND_FILES PREPEND ${KORVEL_SOUND_FILES_DIR}/ OUTPUT_VARIABLE outputs)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -DOUT=${KORVEL_SOUND_FILES_DIR} -DSOX=${KORVEL_SOX_PROGRAM}
            -DOGGENC=${KORVEL_OGGENC_PROGRAM} -DOGGDEC=${KORVEL_OGGDEC_PROGRAM} -DFLAC=${KORVEL_FLAC_PROGRAM}
            -P ${CMAKE_CURRENT_LIST_DIR}/make_sound_files.cmake
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_sound_files.cmake
    COMMENT "Making the sound format test files")
  add_custom_target(korvel_sound_files ALL DEPENDS ${outputs})
else()
  message(STATUS "sox, oggenc, oggdec or flac not found: the sound format tests will skip")
endif()
