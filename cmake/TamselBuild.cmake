# Shared compile settings and the helpers every folder uses.

set(TAMSEL_WARNINGS -Wall -Wextra)
if(TAMSEL_WERROR)
  list(APPEND TAMSEL_WARNINGS -Werror)
endif()

# Sanitizer builds: TAMSEL_SANITIZE is "address,undefined" or "thread".
set(TAMSEL_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined or thread)")
if(TAMSEL_SANITIZE)
  add_compile_options(-fsanitize=${TAMSEL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TAMSEL_SANITIZE})
endif()

# Applies the project's warning flags to a target.
function(tamsel_warnings target)
  target_compile_options(${target} PRIVATE ${TAMSEL_WARNINGS})
endfunction()

# Collects the sources of a folder tree, leaving out the other platform's files.
function(tamsel_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(WIN32)
    list(FILTER found EXCLUDE REGEX "_posix\\.(cpp|h)$")
  else()
    list(FILTER found EXCLUDE REGEX "_win\\.(cpp|h)$")
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# tamsel_test(<name> LABEL <label> SOURCES ... [LIBS ...] [QT] [TIMEOUT s])
# One GoogleTest program; every test in it becomes a CTest test with the label.
# QT gives it a main that runs a QApplication on the offscreen platform.
function(tamsel_test name)
  cmake_parse_arguments(T "QT" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT TAMSEL_BUILD_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  tamsel_warnings(${name})
  if(T_QT)
    target_link_libraries(${name} PRIVATE tamsel-testsupport-qtmain)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} tamsel-testsupport GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
