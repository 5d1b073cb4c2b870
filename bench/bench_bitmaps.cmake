# The bitmap benchmark compares the turns and flips with libyuv's.
find_library(YUV_LIB yuv REQUIRED)
find_path(YUV_INCLUDE libyuv.h REQUIRED)
target_link_libraries(${name} PRIVATE ${YUV_LIB})
target_include_directories(${name} PRIVATE ${YUV_INCLUDE})
