# Checks that every project include names a file at that path: relative to the including file,
# or under app/ (package headers) or the source root (testing/, bench/).
# Run as: cmake -DROOT=<source root> -P check_includes.cmake
file(GLOB_RECURSE files RELATIVE "${ROOT}"
  "${ROOT}/app/*.h" "${ROOT}/app/*.cpp" "${ROOT}/testing/*.h" "${ROOT}/testing/*.cpp"
  "${ROOT}/bench/*.h" "${ROOT}/bench/*.cpp" "${ROOT}/runner/*.h" "${ROOT}/runner/*.cpp"
  "${ROOT}/embedding/*.h" "${ROOT}/embedding/*.cpp" "${ROOT}/plugins/*.h" "${ROOT}/plugins/*.cpp")
set(failures 0)
foreach(file IN LISTS files)
  file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  get_filename_component(dir "${ROOT}/${file}" DIRECTORY)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
    if(NOT EXISTS "${dir}/${included}" AND NOT EXISTS "${ROOT}/app/${included}" AND NOT EXISTS "${ROOT}/${included}")
      message(SEND_ERROR "${file}: #include \"${included}\" names no file at that path")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()
list(LENGTH files count)
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) name no file")
endif()
message(STATUS "Every include of ${count} files names a file at its path")
