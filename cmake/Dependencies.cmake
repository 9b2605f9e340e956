# Every dependency as an imported target. packages.txt names the Debian packages that supply them.

find_package(PkgConfig REQUIRED)

find_package(Boost REQUIRED)
set(CGAL_DO_NOT_WARN_ABOUT_CMAKE_BUILD_TYPE ON)
set(CGAL_DATA_DIR "unused")
find_package(CGAL REQUIRED)
find_package(CLI11 REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(fmt REQUIRED)
find_package(glfw3 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(spdlog REQUIRED)
find_package(spectra REQUIRED)
find_package(TBB REQUIRED)
find_package(TIFF REQUIRED)

pkg_check_modules(epoxy REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(gsl REQUIRED IMPORTED_TARGET gsl)
# GSL calls whichever CBLAS the loader finds first, and hypre brings the system's BLAS before GSL's own: OpenBLAS or the
# reference BLAS, whose roundings differ. The spot fits would follow it by some 1e-9 px, and the slab's mesh, which
# such a change reshapes, with them. GSL's own CBLAS, the first library of every program that links GSL, is the same
# everywhere. It is the library that pkg-config found, so that a GSL under a prefix of its own links too. A static build
# holds no such order: there each CBLAS function comes from the first archive on the link line that defines it.
if(UNIX AND NOT APPLE)
  set(gsl_cblas ${gsl_LINK_LIBRARIES})
  list(FILTER gsl_cblas INCLUDE REGEX "/libgslcblas[^/]*$")
  if(gsl_cblas)
    list(GET gsl_cblas 0 gsl_cblas)
    target_link_options(PkgConfig::gsl INTERFACE "LINKER:--push-state,--no-as-needed,${gsl_cblas},--pop-state")
  else()
    message(WARNING "GSL links no libgslcblas (${gsl_LINK_LIBRARIES}): its fits take whichever CBLAS loads first")
  endif()
endif()
pkg_check_modules(imgui REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(stb REQUIRED IMPORTED_TARGET stb)

include(${CMAKE_CURRENT_LIST_DIR}/SystemLibraries.cmake)
# The build needs MPI's C library alone. The package leaves this choice to the program that uses it, whose own MPI it
# must not change.
if(NOT DEFINED MPI_CXX_SKIP_MPICXX)
  set(MPI_CXX_SKIP_MPICXX ON)
endif()
find_package(MPI REQUIRED COMPONENTS CXX)

if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # The system's interpreter comes first: it is the one that has the packaged numpy and meshio.
  find_program(PYTHON python3 HINTS /usr/bin REQUIRED)
endif()
