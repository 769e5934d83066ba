# cmake -DSOURCE_DIR=<checkout> -DQT_WIDGETS_DIR=<dir> -P LayerCheckCatches.cmake
# Runs the layer check on a small tree (tests/fixtures/layercheck) whose faults are known and
# asserts that it fails, names each fault with its file and line, and passes the allowed files.
set(_tree ${SOURCE_DIR}/tests/fixtures/layercheck)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${_tree} -DQT_WIDGETS_DIR=${QT_WIDGETS_DIR}
    -P ${SOURCE_DIR}/cmake/LayerCheck.cmake
  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
string(APPEND _out "${_err}")
if(_rc EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with faults:\n${_out}")
endif()
set(_expected
  "core/Model.cpp:3: the model includes \"GL/gl.h\""
  "core/Model.cpp:4: the model includes \"QOpenGLContext\""
  "core/Model.cpp:5: the model includes \"QWidget\""
  "core/Model.cpp:6: the model includes \"core/gui/Draw.h\""
  "core/Model.cpp:7: the model includes \"ui_Main.h\""
  "core/Model.cpp:8: the model includes \"QtWidgets/QLabel\""
  "platform/io/Low.h:3: platform includes \"core/gui/Draw.h\" (core)")
set(_missing "")
foreach(_line ${_expected})
  string(FIND "${_out}" "${_line}" _at)
  if(_at LESS 0)
    string(APPEND _missing "  ${_line}\n")
  endif()
endforeach()
foreach(_allowed "core/Fine.h" "core/gui/Draw.cpp" "core/Model.cpp:2:")
  string(FIND "${_out}" "${_allowed}" _at)
  if(_at GREATER_EQUAL 0)
    string(APPEND _missing "  (reported but allowed) ${_allowed}\n")
  endif()
endforeach()
if(_missing)
  message(FATAL_ERROR "the check's report differs:\n${_missing}\nIts output:\n${_out}")
endif()
