# Shared compile settings and the helpers every folder uses.

set(TAMSEL_WARNINGS -Wall -Wextra)
if(TAMSEL_WERROR)
  list(APPEND TAMSEL_WARNINGS -Werror)
endif()
if(CMAKE_UNITY_BUILD)
  # In a unity file every source is an included file, and GCC then warns about
  # coroutine frames that use a type of the source's own unnamed namespace.
  list(APPEND TAMSEL_WARNINGS -Wno-subobject-linkage)
endif()

# Sanitizer builds: TAMSEL_SANITIZE is "address,undefined" or "thread".
# clang 14 cannot emit the function-type check's prologue data for the split
# parts of a coroutine ("cannot represent a difference across sections"), so
# every clang build with UndefinedBehaviorSanitizer leaves that one check out.
set(TAMSEL_CLANG_UBSAN_LEFT_OUT -fno-sanitize=function)

set(TAMSEL_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined or thread)")
if(TAMSEL_SANITIZE)
  add_compile_options(-fsanitize=${TAMSEL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND TAMSEL_SANITIZE MATCHES "undefined")
    add_compile_options(${TAMSEL_CLANG_UBSAN_LEFT_OUT})
  endif()
  add_link_options(-fsanitize=${TAMSEL_SANITIZE})
  # GCC's flow-based warnings see the instrumentation and misfire inside the
  # standard library (vector::resize, std::regex); the normal build keeps them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND TAMSEL_WARNINGS -Wno-maybe-uninitialized -Wno-stringop-overflow -Wno-array-bounds)
  endif()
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

# The labels of the test programs this tree builds by default and registers
# with CTest; empty means all. ./scripts/test builds the screen and end-to-end
# tests here ("gui;e2e") and runs the unit and integration tests in the
# sanitizer builds. A program left out still has its target and its label's
# tamsel-tests-<label>, which build it on request.
set(TAMSEL_TEST_LABELS "" CACHE STRING "Labels of the test programs to build and run here (all when empty)")

# tamsel_test_label_built(<label> <out>): whether this tree builds and runs the
# test programs with that label.
function(tamsel_test_label_built label out)
  if(NOT TAMSEL_BUILD_TESTS)
    set(${out} OFF PARENT_SCOPE)
  elseif(TAMSEL_TEST_LABELS AND NOT label IN_LIST TAMSEL_TEST_LABELS)
    set(${out} OFF PARENT_SCOPE)
  else()
    set(${out} ON PARENT_SCOPE)
  endif()
endfunction()

# tamsel_test(<name> LABEL <label> SOURCES ... [LIBS ...] [QT] [THREADS] [TIMEOUT s])
# One GoogleTest program; every test in it becomes a CTest test with the label.
# QT gives it a main that runs a QApplication on the offscreen platform.
# THREADS adds the label "threads": the program runs hashing workers or other
# threads of its own, so the thread sanitizer build runs it. (Not for programs
# that start child processes: once a QProcess has started, that sanitizer no
# longer sees the parent's own locks and reports races that are none.)
# The target tamsel-tests-<label> builds the programs of one label.
function(tamsel_test name)
  cmake_parse_arguments(T "QT;THREADS" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT TAMSEL_BUILD_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  tamsel_test_label_built(${T_LABEL} built)
  if(built)
    add_executable(${name} ${T_SOURCES})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
  endif()
  tamsel_warnings(${name})
  # tamsel-tests-<label> builds every test program with that label and what it runs.
  set(labels ${T_LABEL})
  if(T_THREADS)
    list(APPEND labels threads)
  endif()
  foreach(label IN LISTS labels)
    if(NOT TARGET tamsel-tests-${label})
      add_custom_target(tamsel-tests-${label})
    endif()
    add_dependencies(tamsel-tests-${label} ${name})
  endforeach()
  if(T_QT)
    target_link_libraries(${name} PRIVATE tamsel-testsupport-qtmain)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} tamsel-testsupport GTest::gtest GTest::gmock)
  if(NOT built)
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(T_THREADS)
    # The discovered tests get their labels in a file CTest reads at run time,
    # and a second label cannot pass through gtest_discover_tests (it splits
    # lists); so a file read after that one sets both.
    set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_threads_label.cmake)
    file(WRITE ${label_file}
      "foreach(test IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${T_LABEL};threads\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
  endif()
endfunction()
