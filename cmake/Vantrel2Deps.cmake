# Dependencies of the product library. Optional peers of the benchmarks are looked up in bench/.
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS thread system date_time)
find_package(PkgConfig REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(OPENH264 REQUIRED IMPORTED_TARGET openh264)

find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
add_library(vt2_freeimage INTERFACE)
target_include_directories(vt2_freeimage INTERFACE ${FREEIMAGE_INCLUDE_DIR})
# The TIFF codec below the image-file library prints through handlers of its own, which the
# filer replaces; it is linked for that alone.
find_package(TIFF REQUIRED)
target_link_libraries(vt2_freeimage INTERFACE ${FREEIMAGE_LIBRARY} TIFF::TIFF)
