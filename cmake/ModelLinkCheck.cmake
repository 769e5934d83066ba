# Refuses a model library that links a graphics or widget library. mx_core (the model) must build
# and link without Qt Widgets, Qt OpenGL, OpenGL or GLU; those belong to mx_core_gui. The check
# walks the whole link closure at the end of the configuration (other folders may add to a
# target's links after it is made) and names the chain that brings the library in.

# _mx_model_links(target chain out_var): appends "offender (via chain)" entries to out_var.
function(_mx_model_links target chain out_var)
  # The deferred call runs in the top folder's scope: the lists live here.
  set(_forbidden Qt5::Widgets Qt5::OpenGL OpenGL::GL OpenGL::GLU OpenGL::OpenGL OpenGL::GLX
    mx_core_gui mx_forms)
  set(_forbidden_files "(^|/)lib(GL|GLU|OpenGL|GLX|Qt5Widgets|Qt5OpenGL)[.]")
  set(_bad "${${out_var}}")
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(_type ${target} TYPE)
  set(_links "")
  get_target_property(_iface ${target} INTERFACE_LINK_LIBRARIES)
  if(_iface)
    list(APPEND _links ${_iface})
  endif()
  if(NOT _type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(_own ${target} LINK_LIBRARIES)
    if(_own)
      list(APPEND _links ${_own})
    endif()
  endif()
  list(REMOVE_DUPLICATES _links)
  foreach(_lib ${_links})
    # $<LINK_ONLY:x> and similar wrappers name the library inside.
    string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" _lib "${_lib}")
    if(_lib MATCHES "^\\$<" OR _lib MATCHES "^::@")
      continue()
    endif()
    if(_lib IN_LIST _forbidden OR _lib MATCHES "${_forbidden_files}"
       OR (MX_GLU_LIB AND _lib STREQUAL MX_GLU_LIB))
      list(APPEND _bad "${_lib} (via ${chain} -> ${_lib})")
      continue()
    endif()
    if(TARGET ${_lib})
      get_property(_seen GLOBAL PROPERTY _mx_model_seen)
      if(NOT _lib IN_LIST _seen)
        set_property(GLOBAL APPEND PROPERTY _mx_model_seen ${_lib})
        _mx_model_links(${_lib} "${chain} -> ${_lib}" _bad)
      endif()
    endif()
  endforeach()
  set(${out_var} "${_bad}" PARENT_SCOPE)
endfunction()

function(mx_check_model_links target)
  set_property(GLOBAL PROPERTY _mx_model_seen ${target})
  set(_bad "")
  _mx_model_links(${target} ${target} _bad)
  if(_bad)
    list(JOIN _bad "\n  " _text)
    message(FATAL_ERROR "The model library ${target} must not link graphics or widget libraries "
      "(move what draws to core/gui, mx_core_gui):\n  ${_text}")
  endif()
endfunction()

# Runs once every folder has added its links.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL mx_check_model_links mx_core)
