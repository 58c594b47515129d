# Helpers shared by every package.

function(tarvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(TARVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# tarvo_package(<name> [DEPS <targets>...])
# Builds app/<name>/src/*.cpp and app/<name>/i18n/*.cpp into the static library tarvo_<name>.
# Public headers are included by package path: #include "<name>/<file>.h".
function(tarvo_package name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.h"
    "${CMAKE_CURRENT_SOURCE_DIR}/i18n/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/i18n/*.h")
  add_library(tarvo_${name} STATIC ${sources})
  # "app/<name>/src" is reachable as "<name>/..." through a generated include folder.
  set(inc "${CMAKE_BINARY_DIR}/include/${name}")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/include")
  if(NOT EXISTS "${inc}")
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}/src" "${inc}" SYMBOLIC)
  endif()
  target_include_directories(tarvo_${name} PUBLIC "${CMAKE_BINARY_DIR}/include")
  target_link_libraries(tarvo_${name} PUBLIC ${ARG_DEPS})
  tarvo_warnings(tarvo_${name})
endfunction()

# tarvo_test(<name> [DEPS <targets>...])
# One GoogleTest executable for a package: every *.cpp in the calling folder.
function(tarvo_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  add_executable(${name}_test ${sources})
  target_link_libraries(${name}_test PRIVATE tarvo_${name} tarvo_testing ${ARG_DEPS})
  tarvo_warnings(${name}_test)
  # One CTest entry per executable keeps start-up costs low; GoogleTest prints every case.
  add_test(NAME ${name} COMMAND ${name}_test)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/testing/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# tarvo_bench(<name> [QT_MAIN] SOURCES <files>... DEPS <targets>...)
# QT_MAIN: the shared main that runs the benchmarks inside a QCoreApplication.
function(tarvo_bench name)
  cmake_parse_arguments(ARG "QT_MAIN" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_QT_MAIN)
    list(APPEND ARG_SOURCES "${CMAKE_SOURCE_DIR}/bench/common/qt_bench_main.cpp")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/bench/common")
  target_link_libraries(${name} PRIVATE benchmark::benchmark Qt6::Core ${ARG_DEPS})
  tarvo_warnings(${name})
endfunction()
