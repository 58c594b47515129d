# The Windows syntax check on planted faults: a copy of a checked source with one fault (or two)
# planted must fail the check, and the compiler must name each fault. Each copy is compiled with
# the flags the configuration wrote for the original, its own folder still searched for quoted
# includes, so nothing else about it differs.
# Run as: cmake -DCOMPILER=<g++> -DSOURCE=<source root> -DFLAGS_DIR=<folder> -DWORK=<folder> -P planted_faults.cmake
cmake_minimum_required(VERSION 3.25)
set(failures 0)

# plant(<source> <fault>... EXPECT <text>...): each fault is "<what is there>=><what replaces it>".
function(plant source)
  cmake_parse_arguments(ARG "" "" "EXPECT" ${ARGN})
  file(READ "${SOURCE}/${source}" text)
  foreach(fault IN LISTS ARG_UNPARSED_ARGUMENTS)
    string(FIND "${fault}" "=>" at)
    string(SUBSTRING "${fault}" 0 ${at} from)
    math(EXPR after "${at} + 2")
    string(SUBSTRING "${fault}" ${after} -1 to)
    string(FIND "${text}" "${from}" found)
    if(found EQUAL -1)
      message(SEND_ERROR "${source} no longer has \"${from}\" to plant a fault in")
      math(EXPR failures "${failures} + 1")
      set(failures ${failures} PARENT_SCOPE)
      return()
    endif()
    string(REPLACE "${from}" "${to}" text "${text}")
  endforeach()
  set(copy "${WORK}/${source}")
  file(WRITE "${copy}" "${text}")
  get_filename_component(folder "${SOURCE}/${source}" DIRECTORY)
  string(MAKE_C_IDENTIFIER "${source}" id)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DCOMPILER=${COMPILER} -DFLAGS=${FLAGS_DIR}/${id}.txt
                          -DSOURCE=${copy} "-DEXTRA=-iquote${folder}" -P "${CMAKE_CURRENT_LIST_DIR}/syntax_check.cmake"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(said "${out}${err}")
  if(result EQUAL 0)
    message(SEND_ERROR "${source} with a planted fault passed the Windows check")
    math(EXPR failures "${failures} + 1")
  elseif(said MATCHES "No such file or directory")
    message(SEND_ERROR "the copy of ${source} failed for a missing file, not for its fault:\n${said}")
    math(EXPR failures "${failures} + 1")
  else()
    foreach(expected IN LISTS ARG_EXPECT)
      string(FIND "${said}" "${expected}" at)
      if(at EQUAL -1)
        message(SEND_ERROR "${source}: the Windows check failed without saying \"${expected}\":\n${said}")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")

# A misspelt Windows call in a Windows branch of a file that builds everywhere (our own
# declarations in win32_api.h).
plant(app/tarvo_app/link_hand_off.cpp "win32::CloseHandle(token)=>win32::CloseHandel(token)"
      EXPECT "CloseHandel")
# A missing include in a Windows-only file (the Windows SDK's headers as MinGW-w64 has them).
plant(runner/windows/win32_title_bar.cpp "#include <dwmapi.h>=>"
      EXPECT "DwmSetWindowAttribute")
# A misspelt WebView2 method and a handler of the wrong shape (the WebView2 and WRL stand-ins).
plant(plugins/browser_plugin/windows/webview2_runtime.cpp
      "put_IsStatusBarEnabled(FALSE)=>put_IsStatusbarEnabled(FALSE)"
      "[done](HRESULT code, LPCWSTR json)=>[done](HRESULT code, int json)"
      EXPECT "put_IsStatusbarEnabled" "does not take the arguments of the interface's Invoke")
# A misspelt name of C++/WinRT (its stand-in).
plant(plugins/hardware_keys_plugin/windows/windows_platform_checks.cpp
      "UserConsentVerifierAvailability::Available=>UserConsentVerifierAvailability::Availabel"
      EXPECT "Availabel")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} planted fault(s) not caught as they should be")
endif()
message(STATUS "Every planted fault failed the Windows check")
