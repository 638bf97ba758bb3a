# Runs the main job into a fresh folder OUT: cmake -DKELHOST=... -DMODULE=... -DEXAMPLES=...
# -DOUT=... -P runExample.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${KELHOST} ${MODULE} ${EXAMPLES}/sections.txt ${EXAMPLES}/signal.txt
    -o ${OUT}/filtered.txt RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "kelhost failed: ${status}")
endif()
