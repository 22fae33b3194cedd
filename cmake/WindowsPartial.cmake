# The Windows build before the network backend exists (see cmake/Windows.cmake): the
# folders whose code needs no sockets and no HTTP stack, the object library tn.util
# (placement, the common folder) exactly as src/app/CMakeLists.txt makes it, and the
# updater's stand-in. The installer library is built for the per-user file; its other
# objects are never linked, so the network libraries are empty placeholders here.
foreach(placeholder tarnis_http tarnis_net tarnis_fileserver tarnis_cloud)
  add_library(${placeholder} INTERFACE)
endforeach()
add_subdirectory(src/ui)
add_subdirectory(src/installer)
file(GLOB tarnis_app_util_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/app/tn.util*.cpp)
add_library(tarnis_app_util OBJECT ${tarnis_app_util_srcs})
target_include_directories(tarnis_app_util PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tarnis_app_util PUBLIC tarnis_config tarnis_util)
add_subdirectory(tools/quillet-stub)
