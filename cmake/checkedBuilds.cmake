# Checked builds: sanitizers over every target, and coverage instrumentation for the fuzzers.
#
#   -DTARQUEN_SANITIZE="address;undefined"   AddressSanitizer and UndefinedBehaviorSanitizer
#   -DTARQUEN_SANITIZE=thread                 ThreadSanitizer
#   -DTARQUEN_FUZZ=ON                         libFuzzer harnesses in fuzz/ (Clang only)
#
# Every report ends the process (-fno-sanitize-recover=all), so a test that trips one fails.
set(TARQUEN_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address;undefined or thread")
option(TARQUEN_FUZZ "Build the libFuzzer harnesses (Clang only)" OFF)

if(TARQUEN_SANITIZE)
    list(JOIN TARQUEN_SANITIZE "," tarquenSanitizers)
    # Line tables (-g1) are all a report needs: the file, line and function of every frame. Full
    # debugging information triples the compiler's memory on the kernels' unrolled groups.
    add_compile_options(-fsanitize=${tarquenSanitizers} -fno-sanitize-recover=all
                        -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=${tarquenSanitizers})
    # Clang links its sanitizer runtime into executables only; the shared libraries, linked with
    # --no-undefined, need the shared runtime to resolve against.
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        add_link_options(-shared-libsan)
        # The shared runtime lives in Clang's own folder, off the loader's path.
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                        OUTPUT_VARIABLE tarquenSanitizerRuntimeDir OUTPUT_STRIP_TRAILING_WHITESPACE)
        add_link_options(-Wl,-rpath,${tarquenSanitizerRuntimeDir})
    endif()
    add_compile_definitions(TARQUEN_SANITIZED=1)
    if("address" IN_LIST TARQUEN_SANITIZE)
        add_compile_definitions(TARQUEN_ADDRESS_SANITIZED=1)
    endif()
endif()

if(TARQUEN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "TARQUEN_FUZZ needs Clang (libFuzzer): configure with CXX=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
