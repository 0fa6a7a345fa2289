# Makes the sound format tests' inputs with the formats' own command-line tools, each about a second
# long: cmake -DOUT=<folder> -DSOX= -DOGGENC= -DOGGDEC= -DFLAC= -P make_sound_files.cmake
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${rc} ${err}")
  endif()
endfunction()
file(MAKE_DIRECTORY ${OUT})
# Stereo, two tones and a little noise (so that the codecs have something to code), 16 and 24 bits.
run(${SOX} -D -R -n -r 22050 -c 2 -b 16 tone.wav synth 1 sine 440 sine 660 synth 1 whitenoise amod 0.1 vol 0.6)
run(${SOX} -D -R -n -r 22050 -c 2 -b 24 tone24.wav synth 1 sine 440 sine 660 synth 1 whitenoise amod 0.1 vol 0.6)
# 8-bit mono at 11025 Hz, and three seconds of 8000 Hz mono (past twice the ring: streamed).
run(${SOX} -D -R -n -r 11025 -c 1 -b 8 tone8.wav synth 1 sine 300 vol 0.7)
run(${SOX} -D -R -n -r 8000 -c 1 -b 16 long.wav synth 3 sine 500 vol 0.5)
run(${OGGENC} -Q -q 2 --serial 1 -o tone.ogg tone.wav)
run(${OGGENC} -Q -q 0 --serial 2 -o long.ogg long.wav)
run(${FLAC} -s -f -o tone16.flac tone.wav)
run(${FLAC} -s -f -o tone24.flac tone24.wav)
run(${FLAC} -s -f -o tone8.flac tone8.wav)
run(${FLAC} -s -f -o long.flac long.wav)
# The fuzz targets' seeds: a quarter of a second, without FLAC's padding.
run(${SOX} -D -R -n -r 8000 -c 1 -b 16 short.wav synth 0.25 sine 500 synth 0.25 whitenoise amod 0.1 vol 0.5)
run(${SOX} -D -R -n -r 8000 -c 2 -b 24 short24.wav synth 0.25 sine 500 sine 700 vol 0.5)
run(${SOX} -D -R -n -r 8000 -c 1 -b 8 short8.wav synth 0.25 sine 500 vol 0.5)
run(${OGGENC} -Q -q 0 --serial 3 -o short.ogg short.wav)
run(${FLAC} -s -f --no-padding -o short.flac short.wav)
run(${FLAC} -s -f --no-padding -o short24.flac short24.wav)
run(${FLAC} -s -f --no-padding -o short8.flac short8.wav)
# The decoding benchmark's: five seconds of CD-rate stereo.
run(${SOX} -D -R -n -r 44100 -c 2 -b 16 bench.wav synth 5 sine 440 sine 660 synth 5 pinknoise amod 0.2 vol 0.6)
run(${OGGENC} -Q -q 4 --serial 4 -o bench.ogg bench.wav)
run(${FLAC} -s -f -o bench.flac bench.wav)
# What libvorbisfile decodes (the reference on a build that has no libvorbis to ask).
run(${OGGDEC} -Q -R -b 16 -e 0 -s 1 -o tone.ogg.raw tone.ogg)
run(${OGGDEC} -Q -R -b 16 -e 0 -s 1 -o long.ogg.raw long.ogg)
file(REMOVE ${OUT}/tone24.wav ${OUT}/long.wav ${OUT}/short.wav ${OUT}/short24.wav ${OUT}/short8.wav ${OUT}/bench.wav)
