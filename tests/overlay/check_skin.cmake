# Runs the skin generator into a scratch folder and checks that the committed
# overlay.ini and grinding sound are what it writes today, so that a change to
# the skin's layout cannot be committed without regenerating. The pictures are
# left out: their pixels depend on the fonts and the Qt build at hand.
#
#   cmake -DGENERATOR=<velodial_skingen> -DOUT=<scratch> -DCONFIG=<config> -P check_skin.cmake
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${GENERATOR} ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the skin generator failed (${status})")
endif()
foreach(file overlay.ini assets/sounds/shfterr.wav)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${file} ${CONFIG}/${file}
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "config/${file} is not what tools/skingen writes: "
                        "run `cmake --build <build> --target regenerate_skin` and commit")
  endif()
endforeach()
message(STATUS "config/overlay.ini and the grinding sound match the generator")
