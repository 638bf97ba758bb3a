# cmake -DNM=nm -DLIBRARY=libtarquen_filter.a [-DALLOWED="symbol;…"] -P this file
#
# The static C library links into a C program with a C linker, so nothing in it may need the C++
# runtime: no undefined C++ name (operator new, std::terminate, std:: functions, typeinfo), no
# ABI support routine (__cxa_*, __dynamic_cast) and no exception personality routine. Every such
# symbol fails the test, named, but those in ALLOWED, which the library's link interface brings
# the runtime for.
cmake_policy(VERSION 3.25)
execute_process(COMMAND ${NM} -u ${LIBRARY}
    OUTPUT_VARIABLE undefined RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} -u ${LIBRARY} failed: ${errors}")
endif()
string(REPLACE "\n" ";" lines "${undefined}")
set(needed "")
set(others "")
set(provided "")
foreach(line IN LISTS lines)
    if(line MATCHES "^ *U +([^ ]+)$")
        set(symbol "${CMAKE_MATCH_1}")
        if(symbol IN_LIST ALLOWED)
            list(APPEND provided "${symbol}")
        elseif(symbol MATCHES "^(_Z|__cxa_|__gxx_personality|__dynamic_cast)")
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
if(provided)
    message(STATUS "but ${provided}, which its link interface brings the C++ runtime for")
endif()
