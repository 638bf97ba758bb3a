# cmake -DOBJDUMP=objdump -DPROCESSOR=x86_64 -DOBJECTS="a.o;b.o" -DCANARY=canary.o -P this file
#
# Reads the disassembly of the kernels' objects, as a reader would, for the instructions that
# fuse a multiply with an add (one rounding, not two): any of them fails the test, naming the
# object, the function and the line. The canary is an object built to contain them (contraction
# on); it must be caught, or the patterns have gone blind.
# The beginnings of the fused instructions' mnemonics, each machine's own.
set(x86_64 vfmadd vfmsub vfnmadd vfnmsub) # FMA3 (vfmadd132pd, vfmaddsub…) and FMA4 (vfmaddpd…)
set(aarch64 fmla fmls fmadd fmsub fnmadd fnmsub)
set(s390x madb msdb maeb mseb vfma vfms vfnma vfnms wfma wfms wfnma wfnms) # madbr, vfmadb…
set(ppc fmadd fmsub fnmadd fnmsub xsmadd xsmsub xsnmadd xsnmsub xvmadd xvmsub xvnmadd xvnmsub)
set(riscv fmadd. fmsub. fnmadd. fnmsub.)
if(PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(fused ${x86_64})
elseif(PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(fused ${aarch64})
elseif(PROCESSOR MATCHES "^s390")
    set(fused ${s390x})
elseif(PROCESSOR MATCHES "^(ppc|powerpc)")
    set(fused ${ppc})
elseif(PROCESSOR MATCHES "^riscv")
    set(fused ${riscv})
else()
    set(fused ${x86_64} ${aarch64} ${s390x} ${ppc} ${riscv})
endif()

string(REPLACE "|" ";" OBJECTS "${OBJECTS}")

# The lines of the object's disassembly whose mnemonic begins as a fused one's, each with its
# function. The whole text is searched first (objdump and llvm-objdump put a tab before every
# mnemonic, llvm-objdump spaces too after the address); only an object with a match is read line
# by line for the names.
function(fusedIn object result)
    execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${object}
        OUTPUT_VARIABLE disassembly RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} -d ${object} failed: ${errors}")
    endif()
    set(any OFF)
    foreach(mnemonic IN LISTS fused)
        string(FIND "${disassembly}" "\t${mnemonic}" at)
        if(NOT at EQUAL -1)
            set(any ON)
        endif()
    endforeach()
    set(found "")
    if(any)
        string(REPLACE ";" "," disassembly "${disassembly}")
        string(REPLACE "\n" ";" lines "${disassembly}")
        set(function "")
        foreach(line IN LISTS lines)
            if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
                set(function "${CMAKE_MATCH_1}")
            elseif(line MATCHES "^ *[0-9a-f]+:[ \t]*\t([^ \t]+)")
                set(instruction "${CMAKE_MATCH_1}")
                foreach(mnemonic IN LISTS fused)
                    string(FIND "${instruction}" "${mnemonic}" at)
                    if(at EQUAL 0)
                        list(APPEND found "${function}: ${line}")
                        break()
                    endif()
                endforeach()
            endif()
        endforeach()
    endif()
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
