# The include checks on a small tree of their own: a clean tree passes both; each planted wrong
# include (a header that names no file, a header of a target not linked, a header internal to
# another target, an engine layer reaching up) fails its check, which names the file; each planted
# wrong link (a feature linking another sideways, widgets in a domain library, a layer linking one
# above it, a library in no layer) fails the direction check, which names the library.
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
set(TARVO_TARGETS \"\${TARVO_TARGETS};ui;alpha;alpha_screens;beta;beta_screens;gamma;gamma_screens\")
set(TARVO_DIR_ui \"app/ui\")
set(TARVO_QT_ui \"Qt6::Widgets;Qt6::Gui;Qt6::Core\")
set(TARVO_DIR_alpha \"app/alpha\")
set(TARVO_QT_alpha \"Qt6::Core\")
set(TARVO_DIR_alpha_screens \"app/alpha/screens\")
set(TARVO_LINKS_alpha_screens \"alpha;ui\")
set(TARVO_QT_alpha_screens \"Qt6::Widgets;Qt6::Gui;Qt6::Core\")
set(TARVO_DIR_beta \"app/beta\")
set(TARVO_LINKS_beta \"alpha;low\")
set(TARVO_DIR_beta_screens \"app/beta/screens\")
set(TARVO_LINKS_beta_screens \"beta;alpha;alpha_screens;ui\")
set(TARVO_DIR_gamma \"app/gamma\")
set(TARVO_DIR_gamma_screens \"app/gamma/screens\")
set(TARVO_LINKS_gamma_screens \"gamma;ui\")
")
  # Its layers: the features alpha, beta (which builds on alpha) and gamma above the design system.
  file(WRITE "${root}/layers.cmake" "
set(TARVO_LAYERS base engine design features)
set(TARVO_LAYER_base app/low app/high)
set(TARVO_LAYER_engine app/sync)
set(TARVO_LAYER_design app/ui)
set(TARVO_WIDGET_FREE_LAYERS base engine)
set(TARVO_FEATURE_USES \"beta: alpha\")
")
endfunction()

# Runs a check on the tree; expects it to pass, or to fail with `expected` in what it says.
function(expect check root expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${root} -DLAYOUT=${root}/layout.cmake
                          -DLAYERS=${root}/layers.cmake -P "${SOURCE}/cmake/${check}.cmake"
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

# A test that checks with Qt's test macros.
make_tree("${tree}")
file(APPEND "${tree}/app/high/high.cpp" "void waits() { QTRY_VERIFY_WITH_TIMEOUT(ready(), 100); }\n")
expect(check_includes "${tree}" "app/high/high.cpp: uses Qt's test macros")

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

# A feature linking another it does not build on (sideways), by its domain and by its screens.
make_tree("${tree}")
file(APPEND "${tree}/layout.cmake" "set(TARVO_LINKS_gamma \"beta;alpha\")\n")
expect(check_directions "${tree}" "gamma links beta: the feature gamma does not build on beta")
make_tree("${tree}")
file(APPEND "${tree}/layout.cmake" "set(TARVO_LINKS_alpha_screens \"alpha;beta_screens;beta;ui\")\n")
expect(check_directions "${tree}" "alpha_screens links beta_screens: the feature alpha does not build on beta")

# Widgets in a feature's domain, and in a widget-free layer.
make_tree("${tree}")
file(APPEND "${tree}/layout.cmake" "set(TARVO_QT_gamma \"Qt6::Gui;Qt6::Core\")\n")
expect(check_directions "${tree}" "gamma links Qt6::Gui, but the domain of the feature gamma is widget-free")
make_tree("${tree}")
file(APPEND "${tree}/layout.cmake" "set(TARVO_QT_low \"Qt6::Widgets\")\n")
expect(check_directions "${tree}" "low links Qt6::Widgets, but the base layer is widget-free")

# A layer linking one above it.
make_tree("${tree}")
file(APPEND "${tree}/layout.cmake" "set(TARVO_LINKS_high \"low;ui\")\n")
expect(check_directions "${tree}" "high (base) links ui (design), a layer above its own")

# A library in no layer.
make_tree("${tree}")
file(APPEND "${tree}/layout.cmake" "set(TARVO_TARGETS \"\${TARVO_TARGETS};stray\")\nset(TARVO_DIR_stray \"app/stray\")\n")
expect(check_directions "${tree}" "app/stray (stray) is in no layer")

file(REMOVE_RECURSE "${tree}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} check(s) misjudged a planted tree")
endif()
message(STATUS "Both include checks pass the clean tree and fail every planted include")
