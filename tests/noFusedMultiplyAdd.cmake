# cmake -DOBJDUMP=objdump -DPROCESSOR=x86_64 -DOBJECTS="a.o;b.o" -DCANARY=canary.o -P this file
#
# Reads the disassembly of the kernels' objects, as a reader would, for the instructions that
# fuse a multiply with an add (one rounding, not two): any of them fails the test, naming the
# object, the function and the line. The canary is an object built to contain them (contraction
# on); it must be caught, or the patterns have gone blind.
if(PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    # FMA3 (vfmadd132pd, vfnmsub231sd, vfmaddsub…) and FMA4 (vfmaddpd…).
    set(fused "^v(f|fn)m(add|sub)")
elseif(PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(fused "^(fmla|fmls|fmadd|fmsub|fnmadd|fnmsub)$")
elseif(PROCESSOR MATCHES "^s390")
    # madbr, msdbr, madb, msdb (and the short forms), and the vector facility's vfmadb, wfmsdb…
    set(fused "^((ma|ms)[de]br?|[vw]fn?m[as][ds]?b|[vw]fn?m[as])$")
elseif(PROCESSOR MATCHES "^(ppc|powerpc)")
    set(fused "^(f|x[sv])n?m(add|sub)")
elseif(PROCESSOR MATCHES "^riscv")
    set(fused "^fn?m(add|sub)\\.")
else()
    set(fused "^(v|w|x[sv])?f?n?m(add|sub|la|ls)")
endif()

string(REPLACE "|" ";" OBJECTS "${OBJECTS}")

function(fusedIn object result)
    execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${object}
        OUTPUT_VARIABLE disassembly RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} -d ${object} failed: ${errors}")
    endif()
    string(REPLACE ";" "," disassembly "${disassembly}")
    string(REPLACE "\n" ";" lines "${disassembly}")
    set(found "")
    set(function "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
            set(function "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^ *[0-9a-f]+:\t([^ \t]+)")
            if(CMAKE_MATCH_1 MATCHES "${fused}")
                list(APPEND found "${function}: ${line}")
            endif()
        endif()
    endforeach()
    set(${result} "${found}" PARENT_SCOPE)
endfunction()

fusedIn(${CANARY} caught)
if(NOT caught)
    message(FATAL_ERROR "the canary ${CANARY}, built to contract its multiply-adds, shows none: "
                        "the patterns for ${PROCESSOR} no longer find them")
endif()

set(failed OFF)
set(count 0)
foreach(object IN LISTS OBJECTS)
    fusedIn(${object} found)
    math(EXPR count "${count} + 1")
    foreach(line IN LISTS found)
        message(SEND_ERROR "${object}: a fused multiply-add in ${line}")
        set(failed ON)
    endforeach()
endforeach()
if(failed)
    message(FATAL_ERROR "the kernels contain fused multiply-adds")
endif()
message(STATUS "${count} kernel objects for ${PROCESSOR}: no fused multiply-add "
               "(the canary's are found)")
