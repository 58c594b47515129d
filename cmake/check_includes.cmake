# Checks that every project include names a file at that path: relative to the including file,
# or under app/ (package headers) or the source root (testing/, bench/).
# Also that no source checks with Qt's test macros (see below).
# Run as: cmake -DROOT=<source root> -P check_includes.cmake
include("${CMAKE_CURRENT_LIST_DIR}/project_sources.cmake")
set(failures 0)
foreach(file IN LISTS project_sources)
  tarvo_project_includes("${file}" includes)
  foreach(included IN LISTS includes)
    tarvo_resolve_include("${file}" "${included}" resolved)
    if(resolved STREQUAL "")
      message(SEND_ERROR "${file}: #include \"${included}\" names no file at that path")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
  # Qt's test macros (QVERIFY, QCOMPARE, QTRY_...) only return from a GoogleTest test when they
  # fail, and the test passes: tests use GoogleTest's assertions and testing::waitUntil.
  file(STRINGS "${ROOT}/${file}" qt_checks REGEX "(^|[^A-Za-z0-9_])Q(VERIFY[A-Z0-9_]*|COMPARE[A-Z_]*|TRY_[A-Z_]+)[ \t]*\\(")
  if(qt_checks)
    message(SEND_ERROR "${file}: uses Qt's test macros, which never fail a GoogleTest test")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
list(LENGTH project_sources count)
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) name no file or file(s) use Qt's test macros")
endif()
message(STATUS "Every include of ${count} files names a file at its path; none uses Qt's test macros")
