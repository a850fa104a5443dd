# The product: one set of objects built once, linked as the versioned shared library that
# applications use and as a static library that tests link to reach internals.
set(VT2_SOURCE_DIRS platform src core features camera demosaic imaging)
set(VT2_SOURCES "")
foreach(dir ${VT2_SOURCE_DIRS})
    file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND VT2_SOURCES ${dir_sources})
endforeach()

# The video-encoder stand-in is a library of its own, as the encoder it replaces was.
file(GLOB VT2_ENCODER_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/encoder/*.cpp)
if(VT2_ENCODER_SOURCES)
    add_library(vantrel2-encoder SHARED ${VT2_ENCODER_SOURCES})
    target_include_directories(vantrel2-encoder PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/encoder>)
    target_link_libraries(vantrel2-encoder PRIVATE PkgConfig::OPENH264)
    set_target_properties(vantrel2-encoder PROPERTIES
        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    install(TARGETS vantrel2-encoder EXPORT Vantrel2Targets LIBRARY DESTINATION lib)
else()
    add_library(vantrel2-encoder INTERFACE)
endif()

add_library(vt2_objects OBJECT ${VT2_SOURCES})
# The directional demosaic is rows of plain integer loops that the vectoriser serves only with
# its full cost model, and the gradient-weighted one gains from full unrolling of its vector
# code. Both compute exact integers (the floating point they use is exact and never
# contracted), so their results do not depend on the level.
set_source_files_properties(${PROJECT_SOURCE_DIR}/demosaic/BayerAlgorithm3.cpp
    ${PROJECT_SOURCE_DIR}/demosaic/BayerAlgorithm5Vector.cpp PROPERTIES
    COMPILE_OPTIONS "$<$<CONFIG:Release,RelWithDebInfo>:-O3>")
target_include_directories(vt2_objects PUBLIC
    ${PROJECT_SOURCE_DIR}/include
    ${PROJECT_SOURCE_DIR}/include/vantrel2
    ${PROJECT_SOURCE_DIR})
target_compile_definitions(vt2_objects PUBLIC VT2_BUILDING_LIBRARY
    VT2_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    VT2_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    VT2_VERSION_PATCH=${PROJECT_VERSION_PATCH})
target_link_libraries(vt2_objects PUBLIC
    Boost::thread Boost::system Boost::date_time Threads::Threads
    JPEG::JPEG ZLIB::ZLIB vt2_freeimage vantrel2-encoder rt)
set_target_properties(vt2_objects PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

add_library(vantrel2 SHARED $<TARGET_OBJECTS:vt2_objects>)
target_include_directories(vantrel2 PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:include>)
target_link_libraries(vantrel2 PRIVATE
    Boost::thread Boost::system Boost::date_time Threads::Threads
    JPEG::JPEG ZLIB::ZLIB vt2_freeimage vantrel2-encoder rt)
set_target_properties(vantrel2 PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

add_library(vantrel2_internal STATIC $<TARGET_OBJECTS:vt2_objects>)
target_link_libraries(vantrel2_internal PUBLIC vt2_objects)

# The simulated machine: drivers and cameras for tests, benchmarks and the demo. The product
# library never links it.
file(GLOB_RECURSE VT2_SIM_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/sim/*.cpp)
if(VT2_SIM_SOURCES)
    add_library(vantrel2-sim STATIC ${VT2_SIM_SOURCES})
    # Netlink wires the tests' network namespaces together (links, addresses, bridges).
    pkg_check_modules(LIBNL_ROUTE REQUIRED IMPORTED_TARGET libnl-route-3.0)
    target_link_libraries(vantrel2-sim PUBLIC vantrel2_internal PkgConfig::LIBNL_ROUTE)
else()
    add_library(vantrel2-sim INTERFACE)
    target_link_libraries(vantrel2-sim INTERFACE vantrel2_internal)
endif()

install(TARGETS vantrel2 EXPORT Vantrel2Targets
    LIBRARY DESTINATION lib ARCHIVE DESTINATION lib)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vantrel2 DESTINATION include)
install(EXPORT Vantrel2Targets NAMESPACE Vantrel2:: DESTINATION lib/cmake/Vantrel2)
include(CMakePackageConfigHelpers)
file(WRITE ${PROJECT_BINARY_DIR}/Vantrel2Config.cmake
    "include(CMakeFindDependencyMacro)\ninclude(\${CMAKE_CURRENT_LIST_DIR}/Vantrel2Targets.cmake)\n")
write_basic_package_version_file(${PROJECT_BINARY_DIR}/Vantrel2ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/Vantrel2Config.cmake
    ${PROJECT_BINARY_DIR}/Vantrel2ConfigVersion.cmake DESTINATION lib/cmake/Vantrel2)
