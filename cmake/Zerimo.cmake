# One function per kind of target, so that a subsystem's CMakeLists.txt is
# only its sources and its dependencies.

set(ZERIMO_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)

# A library of the program: zerimo_<name>. Core libraries never link Widgets.
function(zerimo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PCH" ${ARGN})
  add_library(zerimo_${name} STATIC ${ARG_SOURCES})
  target_include_directories(zerimo_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(zerimo_${name} PUBLIC ${ARG_DEPS})
  target_compile_options(zerimo_${name} PRIVATE ${ZERIMO_WARNINGS})
  if(ARG_PCH)
    target_precompile_headers(zerimo_${name} PRIVATE ${ARG_PCH})
  else()
    target_precompile_headers(zerimo_${name} PRIVATE ${ZERIMO_SOURCE_ROOT}/cmake/pch_core.h)
  endif()
endfunction()

# A GoogleTest executable, discovered by CTest. Tests run offscreen and get
# the source root so that they can find the schema and the report templates.
function(zerimo_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} zerimo_test_support GTest::gtest GTest::gmock)
  target_compile_options(${name} PRIVATE ${ZERIMO_WARNINGS})
  target_precompile_headers(${name} REUSE_FROM zerimo_test_support)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# A GoogleTest executable of screens: like zerimo_test, but its main creates a
# QApplication (widgets need one). The main is compiled into the executable,
# so the QCoreApplication main of zerimo_test_support is never linked in.
function(zerimo_gui_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ZERIMO_SOURCE_ROOT}/tests/support/gui_test_main.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} zerimo_test_gui zerimo_foundation_forms zerimo_test_support
    Qt6::Test GTest::gtest GTest::gmock)
  target_compile_options(${name} PRIVATE ${ZERIMO_WARNINGS})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

set(ZERIMO_SOURCE_ROOT ${CMAKE_SOURCE_DIR} CACHE INTERNAL "")
