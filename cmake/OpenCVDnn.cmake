# OpenCV's dnn module as the target BvOpenCV::dnn, made once for every folder that
# runs a network: Debian's OpenCV development packages ship no CMake or pkg-config
# files for the dnn module alone.
if(NOT TARGET BvOpenCV::dnn)
  find_path(BV_OPENCV_INCLUDE_DIR opencv2/dnn.hpp PATH_SUFFIXES opencv4 REQUIRED)
  find_library(BV_OPENCV_CORE_LIBRARY opencv_core REQUIRED)
  find_library(BV_OPENCV_DNN_LIBRARY opencv_dnn REQUIRED)
  add_library(BvOpenCV::dnn INTERFACE IMPORTED GLOBAL)
  target_include_directories(BvOpenCV::dnn SYSTEM INTERFACE "${BV_OPENCV_INCLUDE_DIR}")
  target_link_libraries(BvOpenCV::dnn INTERFACE "${BV_OPENCV_DNN_LIBRARY}" "${BV_OPENCV_CORE_LIBRARY}")
endif()
