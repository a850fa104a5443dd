include(GNUInstallDirs)

# One version: the project's, with the build number of this build, in a generated public header.
set(VT2_BUILD_NUMBER 425 CACHE STRING "The build number the library's version header carries")
set(VT2_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${PROJECT_SOURCE_DIR}/cmake/Vantrel2Version.h.in
    ${VT2_GENERATED_INCLUDE_DIR}/vantrel2/Vantrel2Version.h @ONLY)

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
    # Header-only shared pieces (the byte-order loads and stores) from the source root.
    target_include_directories(vantrel2-encoder PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(vantrel2-encoder PRIVATE PkgConfig::OPENH264)
    set_target_properties(vantrel2-encoder PROPERTIES
        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON INSTALL_RPATH "$ORIGIN")
    install(TARGETS vantrel2-encoder EXPORT Vantrel2Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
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
    ${VT2_GENERATED_INCLUDE_DIR}
    ${PROJECT_SOURCE_DIR})
target_compile_definitions(vt2_objects PUBLIC VT2_BUILDING_LIBRARY)
target_link_libraries(vt2_objects PUBLIC
    Boost::thread Boost::system Boost::date_time Threads::Threads
    JPEG::JPEG ZLIB::ZLIB vt2_freeimage vantrel2-encoder rt)
set_target_properties(vt2_objects PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# In the fuzz build the product's own objects carry the coverage feedback that guides libFuzzer;
# without it the targets would only see their harness files and fuzz blind.
if(VT2_FUZZ)
    target_compile_options(vt2_objects PRIVATE -fsanitize=fuzzer-no-link)
endif()

add_library(vantrel2 SHARED $<TARGET_OBJECTS:vt2_objects>)
target_include_directories(vantrel2 PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${VT2_GENERATED_INCLUDE_DIR}>)
target_link_libraries(vantrel2 PRIVATE
    Boost::thread Boost::system Boost::date_time Threads::Threads
    JPEG::JPEG ZLIB::ZLIB vt2_freeimage vantrel2-encoder rt)
# Installed, the library finds its encoder library beside itself, wherever the tree was put and
# whether or not the loader's cache knows the folder.
set_target_properties(vantrel2 PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH "$ORIGIN"
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/vantrel2.map)
target_link_options(vantrel2 PRIVATE "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/vantrel2.map")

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

# The installed tree: the library, its headers, a CMake package and a pkg-config file, all
# relative to the prefix so that the tree may be moved.
set(VT2_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vantrel2)
install(TARGETS vantrel2 EXPORT Vantrel2Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
target_include_directories(vantrel2 PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vantrel2 DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${VT2_GENERATED_INCLUDE_DIR}/vantrel2/Vantrel2Version.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vantrel2)
install(EXPORT Vantrel2Targets NAMESPACE Vantrel2:: DESTINATION ${VT2_CMAKE_PACKAGE_DIR})
include(CMakePackageConfigHelpers)
file(WRITE ${PROJECT_BINARY_DIR}/Vantrel2Config.cmake
    "include(CMakeFindDependencyMacro)\ninclude(\${CMAKE_CURRENT_LIST_DIR}/Vantrel2Targets.cmake)\n")
write_basic_package_version_file(${PROJECT_BINARY_DIR}/Vantrel2ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/Vantrel2Config.cmake
    ${PROJECT_BINARY_DIR}/Vantrel2ConfigVersion.cmake DESTINATION ${VT2_CMAKE_PACKAGE_DIR})

# pkg-config finds the prefix from where the file lies (pcfiledir), so `cmake --install
# --prefix` anywhere gives a file that names its own tree.
set(VT2_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(VT2_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(VT2_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
    file(RELATIVE_PATH VT2_PC_UP /root/${VT2_PC_DIR} /root)
    string(REGEX REPLACE "/$" "" VT2_PC_UP "${VT2_PC_UP}")
    set(VT2_PC_PREFIX "\${pcfiledir}/${VT2_PC_UP}")
    set(VT2_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(VT2_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
    set(VT2_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/vantrel2.pc.in ${PROJECT_BINARY_DIR}/vantrel2.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vantrel2.pc DESTINATION ${VT2_PC_DIR})
