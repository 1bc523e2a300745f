# The libFuzzer build (TAMSEL_FUZZ): clang only. Every library is instrumented
# for coverage and built with AddressSanitizer and UndefinedBehaviorSanitizer;
# the fuzz targets in fuzz/ add libFuzzer's own main when they link.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TAMSEL_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++-14), not ${CMAKE_CXX_COMPILER_ID}.")
endif()

set(TAMSEL_FUZZ_SANITIZERS address,undefined)
add_compile_options(-fsanitize=fuzzer-no-link,${TAMSEL_FUZZ_SANITIZERS} ${TAMSEL_CLANG_UBSAN_LEFT_OUT}
                    -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=${TAMSEL_FUZZ_SANITIZERS})

# Fast to build and still quick to run; line tables make the reports readable.
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_RELEASE "-O1 -gline-tables-only")
endforeach()
