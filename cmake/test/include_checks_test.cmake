# The include checks on a small tree of their own: a clean tree passes both; each planted wrong
# include (a header that names no file, a header of a target not linked, a header internal to
# another target, an engine layer reaching up) fails its check, which names the file.
# Run as: cmake -DSOURCE=<source root> -DWORK=<an empty folder to build trees in> -P include_checks_test.cmake
cmake_minimum_required(VERSION 3.25)
set(failures 0)

# A tree of three targets: "low" (app/low, with an internal header), "high" (app/high, linking
# low) and "engine" (app/sync, layers crypto and store), and the layout that describes them.
function(make_tree root)
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/app/low/low.h" "#pragma once\n#include \"low/detail/inner.h\"\n")
  file(WRITE "${root}/app/low/low.cpp" "#include \"low/low.h\"\n")
  file(WRITE "${root}/app/low/detail/inner.h" "#pragma once\n")
  file(WRITE "${root}/app/high/high.h" "#pragma once\n#include \"low/low.h\"\n")
  file(WRITE "${root}/app/high/high.cpp" "#include \"high/high.h\"\n#include \"high.h\"\n")
  file(WRITE "${root}/app/sync/crypto/hash.h" "#pragma once\n")
  file(WRITE "${root}/app/sync/store/store.h" "#pragma once\n#include \"sync/crypto/hash.h\"\n")
  file(WRITE "${root}/layout.cmake" "
set(TARVO_TARGETS \"low;high;engine\")
set(TARVO_DIR_low \"app/low\")
set(TARVO_SOURCES_low \"app/low/low.h;app/low/low.cpp;app/low/detail/inner.h\")
set(TARVO_LINKS_low \"\")
set(TARVO_DIR_high \"app/high\")
set(TARVO_SOURCES_high \"app/high/high.h;app/high/high.cpp\")
set(TARVO_LINKS_high \"low\")
set(TARVO_DIR_engine \"app/sync\")
set(TARVO_SOURCES_engine \"app/sync/crypto/hash.h;app/sync/store/store.h\")
set(TARVO_LINKS_engine \"\")
")
endfunction()

# Runs a check on the tree; expects it to pass, or to fail with `expected` in what it says.
function(expect check root expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${root} -DLAYOUT=${root}/layout.cmake
                          -P "${SOURCE}/cmake/${check}.cmake"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps long messages: compare with the white space folded.
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${out}${err}")
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${check} failed on a clean tree:\n${said}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    string(FIND "${said}" "${expected}" at)
    if(result EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "${check} did not fail with \"${expected}\" (exit ${result}):\n${said}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

set(tree "${WORK}/tree")

make_tree("${tree}")
expect(check_includes "${tree}" "")
expect(check_directions "${tree}" "")

# An include that names no file.
make_tree("${tree}")
file(APPEND "${tree}/app/high/high.cpp" "#include \"high/missing.h\"\n")
expect(check_includes "${tree}" "app/high/high.cpp: #include \"high/missing.h\" names no file")

# A package including a header of one it does not link (upwards).
make_tree("${tree}")
file(APPEND "${tree}/app/low/low.cpp" "#include \"high/high.h\"\n")
expect(check_directions "${tree}" "app/low/low.cpp: #include \"high/high.h\" is a header of high, which low does not link")

# A header internal to another target.
make_tree("${tree}")
file(APPEND "${tree}/app/high/high.cpp" "#include \"low/detail/inner.h\"\n")
expect(check_directions "${tree}" "app/high/high.cpp: #include \"low/detail/inner.h\" is internal to low")

# A lower layer of the engine reaching up.
make_tree("${tree}")
file(APPEND "${tree}/app/sync/crypto/hash.h" "#include \"sync/store/store.h\"\n")
expect(check_directions "${tree}" "app/sync/crypto/hash.h: #include \"sync/store/store.h\" reaches up from app/sync/crypto")

file(REMOVE_RECURSE "${tree}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} check(s) misjudged a planted tree")
endif()
message(STATUS "Both include checks pass the clean tree and fail every planted include")
