# cmake -DPROGRAM=built filterBuffer -DSOURCE=filterBuffer.c -DDOC=docs/install.md -P this file:
# the program prints what filterBuffer.expected says, and the document shows its source verbatim.
# A cross build runs it under the emulator (-DEMULATOR, its words).
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
execute_process(COMMAND ${emulator} ${PROGRAM} OUTPUT_VARIABLE printed RESULT_VARIABLE status)
get_filename_component(folder ${CMAKE_SCRIPT_MODE_FILE} DIRECTORY)
file(READ ${folder}/filterBuffer.expected expected)
if(NOT status EQUAL 0 OR NOT printed STREQUAL expected)
    message(FATAL_ERROR "filterBuffer exited ${status} and printed\n${printed}")
endif()
file(READ ${SOURCE} source)
file(READ ${DOC} doc)
string(FIND "${doc}" "${source}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${DOC} does not show ${SOURCE} as it stands")
endif()
