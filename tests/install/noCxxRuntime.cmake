# cmake -DNM=nm -DLIBRARY=libtarquen_filter.a -P this file
#
# The static C library links into a C program with a C linker, so nothing in it may need the C++
# runtime: no undefined C++ name (operator new, std::terminate, std:: functions, typeinfo), no
# ABI support routine (__cxa_*, __dynamic_cast) and no exception personality routine. Every such
# symbol fails the test, named.
execute_process(COMMAND ${NM} -u ${LIBRARY}
    OUTPUT_VARIABLE undefined RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} -u ${LIBRARY} failed: ${errors}")
endif()
string(REPLACE "\n" ";" lines "${undefined}")
set(needed "")
set(others "")
foreach(line IN LISTS lines)
    if(line MATCHES "^ *U +([^ ]+)$")
        set(symbol "${CMAKE_MATCH_1}")
        if(symbol MATCHES "^(_Z|__cxa_|__gxx_personality|__dynamic_cast)")
            list(APPEND needed "${symbol}")
        else()
            list(APPEND others "${symbol}")
        endif()
    endif()
endforeach()
if(needed)
    list(JOIN needed "\n  " needed)
    message(FATAL_ERROR "${LIBRARY} needs the C++ runtime for:\n  ${needed}")
endif()
list(JOIN others " " others)
message(STATUS "${LIBRARY} needs no C++ runtime symbol (undefined: ${others})")
