# cmake -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch folder> -P ModelLinkCheckCatches.cmake
# Configures tests/fixtures/modellinks, whose model library reaches Qt Widgets and OpenGL, and
# asserts that the configuration fails and names both chains.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/fixtures/modellinks -B ${WORK_DIR}
    -DMX_CHECKOUT=${SOURCE_DIR}
  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
string(APPEND _out "${_err}")
string(REGEX REPLACE "[ \t\r\n]+" " " _flat "${_out}")
if(_rc EQUAL 0)
  message(FATAL_ERROR "the check accepted a model that links Qt Widgets and OpenGL:\n${_out}")
endif()
foreach(_chain "Qt5::Widgets (via mx_core -> helper -> Qt5::Widgets)"
               "/usr/lib/libGL.so (via mx_core -> /usr/lib/libGL.so)")
  string(FIND "${_flat}" "${_chain}" _at)
  if(_at LESS 0)
    message(FATAL_ERROR "the check did not name \"${_chain}\":\n${_out}")
  endif()
endforeach()
