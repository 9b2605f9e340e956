# find_package(orbenta) gives the target orbenta::orbenta, whose headers are included as "orbenta/driver/State.hpp".
# Its interface carries what must agree between the library and the code of its headers that a program compiles;
# docs/library-guide.md says what else a program may want to match.
include(CMakeFindDependencyMacro)

find_dependency(Eigen3 3.4 NO_MODULE)
find_dependency(fmt)
find_dependency(nlohmann_json)
find_dependency(spdlog)
find_dependency(TBB)
find_dependency(spectra)
set(CGAL_DO_NOT_WARN_ABOUT_CMAKE_BUILD_TYPE ON)
find_dependency(CGAL)
include(${CMAKE_CURRENT_LIST_DIR}/SystemLibraries.cmake)
find_dependency(MPI COMPONENTS CXX)

include(${CMAKE_CURRENT_LIST_DIR}/orbentaTargets.cmake)
