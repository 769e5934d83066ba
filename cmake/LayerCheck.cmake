# cmake -DSOURCE_DIR=<checkout> [-DQT_WIDGETS_DIR=<QtWidgets include folder>] -P LayerCheck.cmake
cmake_minimum_required(VERSION 3.18)
#
# Refuses an include that points up the house's layers. The folders, lowest first:
#   platform < core < import < pack, views < tree < app
# A folder may include its own headers and those of any lower layer. The generated forms of
# app/forms (ui_<Form>.h) belong to app; a form kept beside its class (tree/TriggerNextCtl.ui)
# belongs to that folder. Every violation is listed with file and line, and the check fails.
#
# Within core, the model (every core file outside core/gui) must build without a graphics or
# widget library: it includes no OpenGL, QOpenGL*, QtOpenGL or Qt Widgets header, no generated
# form (ui_*.h) and nothing of core/gui, the drawing and widget library above it.

set(_layers platform core import pack views tree app)
set(_rank_platform 0)
set(_rank_core 1)
set(_rank_import 2)
set(_rank_pack 3)
set(_rank_views 3)
set(_rank_tree 4)
set(_rank_app 5)

# Includes that cross the order today and wait for their owners to move them, as "file|header".
# Each line here is a known debt: remove it once the include is gone.
set(_known
)

# The layer of each generated form header, from where its .ui file lives.
file(GLOB_RECURSE _forms RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.ui)
foreach(_ui ${_forms})
  string(REGEX MATCH "^[^/]+" _top "${_ui}")
  get_filename_component(_form "${_ui}" NAME_WE)
  set(_form_layer_ui_${_form} "${_top}")
endforeach()

# The line number of the first line of file that is exactly line.
function(_line_of file line out_var)
  file(READ ${SOURCE_DIR}/${file} _text)
  string(FIND "${_text}" "${line}" _pos)
  set(_n 0)
  if(_pos GREATER_EQUAL 0)
    string(SUBSTRING "${_text}" 0 ${_pos} _before)
    string(REGEX MATCHALL "\n" _breaks "${_before}")
    list(LENGTH _breaks _n)
  endif()
  math(EXPR _n "${_n} + 1")
  set(${out_var} ${_n} PARENT_SCOPE)
endfunction()

# Headers the model may not include: OpenGL, Qt's OpenGL classes, Qt Widgets (every header of the
# module's include folder when it is given, else its module header and the usual classes), forms.
set(_model_forbidden "^(GL|GLES[0-9]*|EGL|QtOpenGL|QtWidgets)/|^QOpenGL|^QGL|^ui_.*\\.h$|^(QtOpenGL|QtWidgets)$")
set(_widget_headers "")
if(QT_WIDGETS_DIR AND IS_DIRECTORY "${QT_WIDGETS_DIR}")
  file(GLOB _widget_headers RELATIVE ${QT_WIDGETS_DIR} ${QT_WIDGETS_DIR}/Q*)
  list(FILTER _widget_headers EXCLUDE REGEX "[.]")
else()
  string(APPEND _model_forbidden "|^Q(Widget|Application|MainWindow|Dialog|MessageBox|Label|StatusBar|ProgressBar|PushButton|FileDialog|InputDialog|ColorDialog|Menu|Action)$")
endif()

set(_violations "")
foreach(_layer ${_layers})
  file(GLOB_RECURSE _files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${_layer}/*.h ${SOURCE_DIR}/${_layer}/*.cpp)
  foreach(_file ${_files})
    file(STRINGS ${SOURCE_DIR}/${_file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    set(_model FALSE)
    if(_file MATCHES "^core/" AND NOT _file MATCHES "^core/gui/")
      set(_model TRUE)
    endif()
    foreach(_line ${_lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" _inc "${_line}")
      if(_model)
        if(_inc MATCHES "${_model_forbidden}" OR _inc MATCHES "^core/gui/" OR _inc IN_LIST _widget_headers)
          _line_of(${_file} "${_line}" _n)
          string(APPEND _violations "  ${_file}:${_n}: the model includes \"${_inc}\" (graphics or widgets belong to core/gui)\n")
          continue()
        endif()
      endif()
      if(NOT _line MATCHES "include[ \t]*\"")
        continue()
      endif()
      set(_target "")
      if(_inc MATCHES "^ui_([A-Za-z0-9_]+)\\.h$")
        set(_target "${_form_layer_ui_${CMAKE_MATCH_1}}")
      elseif(_inc MATCHES "^([a-z]+)/")
        set(_target "${CMAKE_MATCH_1}")
      endif()
      if(NOT DEFINED _rank_${_target})
        continue()
      endif()
      if(${_rank_${_target}} GREATER ${_rank_${_layer}})
        if(NOT "${_file}|${_inc}" IN_LIST _known)
          _line_of(${_file} "${_line}" _n)
          string(APPEND _violations "  ${_file}:${_n}: ${_layer} includes \"${_inc}\" (${_target})\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(_violations)
  message(FATAL_ERROR "Includes that point up the layers (platform < core < import < pack, views < tree < app; the model of core below core/gui):\n${_violations}")
endif()
