# What `cmake --install` puts under its prefix: bin/viewer, and the library orbenta as a CMake package. The package
# holds the library, the geometry layer below it, and the headers of the public interface under include/orbenta.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/orbenta)
# The geometry layer keeps its own root, so that its headers are found as "geometry/..." without putting the library's
# folders on the path unprefixed.
set(geometry_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/orbenta/layers)

# The headers that a program of its own may include. Whatever they include is installed with them: the install finds
# that set when it runs (cmake/InstallHeaders.cmake), so that a header that gains an include is never installed
# without it.
set(orbenta_interface
  orbenta/driver/State.hpp
  orbenta/mesh/Mesh.hpp
  orbenta/mesh_factory/mesh_factory.hpp
  orbenta/assembler/AssemblerUtils.hpp
  orbenta/problem/ProblemFactory.hpp
  orbenta/problem/ProblemWithSolution.hpp
  orbenta/problem/PointBasedTensorProblem.hpp
  orbenta/utils/Logger.hpp
  orbenta/utils/memory.hpp)
install(CODE "
  set(orbenta_interface \"${orbenta_interface}\")
  set(orbenta_source_dir \"${PROJECT_SOURCE_DIR}\")
  set(orbenta_include_dir \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(geometry_include_dir \"${geometry_include_dir}\")")
install(SCRIPT cmake/InstallHeaders.cmake)

set_target_properties(geometry PROPERTIES OUTPUT_NAME orbenta_geometry)
target_include_directories(orbenta PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_include_directories(geometry PUBLIC $<INSTALL_INTERFACE:${geometry_include_dir}>)
install(TARGETS orbenta geometry EXPORT orbenta)
install(EXPORT orbenta NAMESPACE orbenta:: FILE orbentaTargets.cmake DESTINATION ${package_dir})

# A program built against one version works with any later one of the same major version: a minor version adds, a
# patch mends, and only a new major version removes or changes what a caller relies on.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/orbentaConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES cmake/orbentaConfig.cmake cmake/SystemLibraries.cmake ${PROJECT_BINARY_DIR}/orbentaConfigVersion.cmake
        DESTINATION ${package_dir})
