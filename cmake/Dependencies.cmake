# Third-party libraries, all from Debian 12 packages (scripts/install-deps.sh).
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
set(CMAKE_AUTOUIC ON)
# Code anywhere may include the main window's generated form; AUTOUIC finds its .ui here.
set(CMAKE_AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/app/forms)

find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets OpenGL Network Test LinguistTools)
add_compile_definitions(QT_DISABLE_DEPRECATED_BEFORE=0x050F00)

set(OpenGL_GL_PREFERENCE LEGACY)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(assimp REQUIRED)
# dlib's own package: its target carries BLAS, LAPACK and the picture libraries as link items
# (after the objects that need them), which an optimised build's direct BLAS calls rely on.
find_package(dlib REQUIRED)

# Libraries without a CMake package: found by path.
function(mx_find_library var name)
  find_library(${var} NAMES ${name} ${ARGN} REQUIRED)
endfunction()

mx_find_library(MX_WEBP_LIB webp)
mx_find_library(MX_QRCODEGEN_LIB qrcodegencpp)
mx_find_library(MX_ETC1_LIB ETC1 etc1 PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android)
mx_find_library(MX_GLU_LIB GLU)
foreach(mod core imgproc imgcodecs videoio)
  string(TOUPPER ${mod} MOD)
  mx_find_library(MX_OPENCV_${MOD}_LIB opencv_${mod})
endforeach()
find_path(MX_OPENCV_INCLUDE opencv2/core.hpp PATHS /usr/include/opencv4 REQUIRED)
find_path(MX_NANOFLANN_INCLUDE nanoflann.hpp REQUIRED)
find_path(MX_RAPIDJSON_INCLUDE rapidjson/document.h REQUIRED)
find_path(MX_QRCODEGEN_INCLUDE qrcodegen.hpp PATH_SUFFIXES qrcodegencpp qrcodegen REQUIRED)

add_library(mx_opencv INTERFACE)
target_include_directories(mx_opencv SYSTEM INTERFACE ${MX_OPENCV_INCLUDE})
target_link_libraries(mx_opencv INTERFACE ${MX_OPENCV_VIDEOIO_LIB} ${MX_OPENCV_IMGCODECS_LIB}
  ${MX_OPENCV_IMGPROC_LIB} ${MX_OPENCV_CORE_LIB})

# OpenCV's core and image processing alone, for the model: picture files and video go through
# platform/io/CvIo.h, which loads the codec and video modules on first use.
add_library(mx_opencv_core INTERFACE)
target_include_directories(mx_opencv_core SYSTEM INTERFACE ${MX_OPENCV_INCLUDE})
target_link_libraries(mx_opencv_core INTERFACE ${MX_OPENCV_IMGPROC_LIB} ${MX_OPENCV_CORE_LIB})

add_library(mx_thirdparty_headers INTERFACE)
target_include_directories(mx_thirdparty_headers SYSTEM INTERFACE
  ${MX_NANOFLANN_INCLUDE} ${MX_RAPIDJSON_INCLUDE})
# RapidJSON's GenericValue is asked for a string by type everywhere; keep its asserts as exceptions-free checks.
target_compile_definitions(mx_thirdparty_headers INTERFACE RAPIDJSON_HAS_STDSTRING=1)

find_package(GTest REQUIRED)
# Property-based and stateful tests of command sequences.
find_package(rapidcheck REQUIRED)
find_package(benchmark QUIET)
find_path(MX_ETC1_INCLUDE etc1.h PATHS /usr/include/android/ETC1 REQUIRED)
