# Runs cmake/resource_ids.cmake on small resource folders: a control name
# that two templates give the same number is written once, and a name given
# two numbers stops the generator with both numbers in its message.
# Run with GENERATOR (the script) and WORK (a scratch folder) set.
function(generate name first second out_result out_header out_error)
  set(dir "${WORK}/${name}")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  file(WRITE "${dir}/a.txt" "dialog 1\n  control ${first} FirstDate EDIT \"\" 0 0 1 1\nend\n")
  file(WRITE "${dir}/b.txt"
       "dialog 2\n  control ${second} FirstDate  edit \"x\" 0 0 1 1 WS_TABSTOP\n"
       "  control 7 EDIT \"\" 0 0 1 1\nend\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DDIR=${dir} -DOUT=${dir}/ids.h -P "${GENERATOR}"
                  RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
  set(header "")
  if(EXISTS "${dir}/ids.h")
    file(READ "${dir}/ids.h" header)
  endif()
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_header} "${header}" PARENT_SCOPE)
  set(${out_error} "${error}" PARENT_SCOPE)
endfunction()

generate(same 1043 1043 result header error)
string(FIND "${header}" "int kFirstDate = 1043" first)
string(FIND "${header}" "int kFirstDate = 1043" last REVERSE)
if(NOT result EQUAL 0 OR first EQUAL -1 OR NOT first EQUAL last OR
   NOT header MATCHES "namespace control {")
  message(FATAL_ERROR "one name, one number: result ${result}\n${error}\n${header}")
endif()

generate(clash 1043 1044 result header error)
# CMake wraps a long message at word boundaries, wherever the path ends.
string(REGEX REPLACE "[ \t\n]+" " " error "${error}")
if(result EQUAL 0 OR NOT error MATCHES "control FirstDate is 1044 here, 1043 before")
  message(FATAL_ERROR "one name, two numbers: result ${result}\n${error}")
endif()
