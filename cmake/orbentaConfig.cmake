# find_package(orbenta) gives the target orbenta::orbenta, whose headers are included as "orbenta/driver/State.hpp".
include(CMakeFindDependencyMacro)

find_dependency(Eigen3 3.4 NO_MODULE)
find_dependency(fmt)
find_dependency(nlohmann_json)
find_dependency(spdlog)
find_dependency(TBB)
find_dependency(spectra)
set(CGAL_DO_NOT_WARN_ABOUT_CMAKE_BUILD_TYPE ON)
find_dependency(CGAL)
# hypre is a C library, and MPI's C interface is only looked for where C is enabled.
if(NOT CMAKE_C_COMPILER_LOADED)
  enable_language(C)
endif()
find_dependency(MPI COMPONENTS C)
find_dependency(PkgConfig)
pkg_check_modules(clipper REQUIRED IMPORTED_TARGET polyclipping)
include(${CMAKE_CURRENT_LIST_DIR}/SystemLibraries.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/orbentaTargets.cmake)
