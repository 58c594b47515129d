# Compiles one source for Windows with the MinGW-w64 cross compiler, as a syntax check: nothing is
# written. FLAGS names a file of arguments, one a line, as the configuration wrote them from the
# source's target: its definitions and include folders, the Windows definitions and the stand-ins.
# Run as: cmake -DCOMPILER=<g++> -DFLAGS=<file> -DSOURCE=<file> [-DEXTRA=<arguments>] -P syntax_check.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${FLAGS}" lines)
set(arguments "")
foreach(line IN LISTS lines)
  # A target without definitions or include folders leaves a bare prefix.
  if(line MATCHES "^-[DI]$" OR line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "(.)/$" "\\1" line "${line}")
  if(line STREQUAL "-I/usr/include")
    # The system's own folder (nlohmann, GoogleTest) comes after the cross compiler's headers, so
    # its C library never stands in for Windows'.
    list(APPEND arguments -idirafter/usr/include)
  elseif(line MATCHES "^-I(/usr/.*)$")
    # Headers of installed libraries (Qt, QCoro) are system headers: their warnings are not ours.
    list(APPEND arguments "-isystem${CMAKE_MATCH_1}")
  else()
    list(APPEND arguments "${line}")
  endif()
endforeach()
# The same folder reached through several libraries is named once.
list(REMOVE_DUPLICATES arguments)

execute_process(COMMAND "${COMPILER}" ${arguments} ${EXTRA} -fsyntax-only "${SOURCE}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${SOURCE} does not compile for Windows")
endif()
