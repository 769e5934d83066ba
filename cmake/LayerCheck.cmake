# cmake -DSOURCE_DIR=<checkout> -P LayerCheck.cmake
cmake_minimum_required(VERSION 3.18)
#
# Refuses an include that points up the house's layers. The folders, lowest first:
#   platform < core < import < pack, views < tree < app
# A folder may include its own headers and those of any lower layer. The generated forms of
# app/forms (ui_<Form>.h) belong to app; a form kept beside its class (tree/TriggerNextCtl.ui)
# belongs to that folder. Every violation is listed with file and line, and the check fails.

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
  "platform/tavo/Bundle.cpp|core/JsonParse.h"
  "platform/tavo/Bundle.cpp|core/CvIo.h"
)

# The layer of each generated form header, from where its .ui file lives.
file(GLOB_RECURSE _forms RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.ui)
foreach(_ui ${_forms})
  string(REGEX MATCH "^[^/]+" _top "${_ui}")
  get_filename_component(_form "${_ui}" NAME_WE)
  set(_form_layer_ui_${_form} "${_top}")
endforeach()

set(_violations "")
foreach(_layer ${_layers})
  file(GLOB_RECURSE _files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${_layer}/*.h ${SOURCE_DIR}/${_layer}/*.cpp)
  foreach(_file ${_files})
    file(STRINGS ${SOURCE_DIR}/${_file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(_line ${_lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" _inc "${_line}")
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
          string(APPEND _violations "  ${_file}: ${_layer} includes \"${_inc}\" (${_target})\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(_violations)
  message(FATAL_ERROR "Includes that point up the layers (platform < core < import < pack, views < tree < app):\n${_violations}")
endif()
