# What the include checks share: the project's own sources (relative to ROOT) and where an include
# of one of them leads.
file(GLOB_RECURSE project_sources RELATIVE "${ROOT}"
  "${ROOT}/app/*.h" "${ROOT}/app/*.cpp" "${ROOT}/testing/*.h" "${ROOT}/testing/*.cpp"
  "${ROOT}/bench/*.h" "${ROOT}/bench/*.cpp" "${ROOT}/runner/*.h" "${ROOT}/runner/*.cpp"
  "${ROOT}/embedding/*.h" "${ROOT}/embedding/*.cpp" "${ROOT}/plugins/*.h" "${ROOT}/plugins/*.cpp")

# tarvo_project_includes(<file> <out>): the texts of the project includes (#include "...") of a file.
function(tarvo_project_includes file out)
  file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(included "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" text "${line}")
    # A class's meta-object code, which the build generates beside its objects, is no project file.
    if(NOT text MATCHES "^moc_[^/]+\\.cpp$")
      list(APPEND included "${text}")
    endif()
  endforeach()
  set(${out} "${included}" PARENT_SCOPE)
endfunction()

# tarvo_resolve_include(<file> <included> <out>): the file (relative to ROOT) an include names:
# beside the including file, under app/ (package headers) or under the source root (testing/,
# bench/); empty when it names none.
function(tarvo_resolve_include file included out)
  get_filename_component(dir "${file}" DIRECTORY)
  if(EXISTS "${ROOT}/${dir}/${included}")
    file(RELATIVE_PATH resolved "${ROOT}" "${ROOT}/${dir}/${included}")
  elseif(EXISTS "${ROOT}/app/${included}")
    set(resolved "app/${included}")
  elseif(EXISTS "${ROOT}/${included}")
    set(resolved "${included}")
  else()
    set(resolved "")
  endif()
  set(${out} "${resolved}" PARENT_SCOPE)
endfunction()
