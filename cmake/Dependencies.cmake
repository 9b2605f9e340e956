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

pkg_check_modules(clipper REQUIRED IMPORTED_TARGET polyclipping)
pkg_check_modules(epoxy REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(gsl REQUIRED IMPORTED_TARGET gsl)
pkg_check_modules(imgui REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(stb REQUIRED IMPORTED_TARGET stb)

# Makes the target `name` of a library that ships neither a CMake nor a pkg-config file.
function(import_library name library header)
  find_library(${name}_LIBRARY ${library} REQUIRED)
  find_path(${name}_INCLUDE_DIR ${header} PATH_SUFFIXES ${name} REQUIRED)
  add_library(${name} UNKNOWN IMPORTED)
  set_target_properties(${name} PROPERTIES
    IMPORTED_LOCATION ${${name}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${${name}_INCLUDE_DIR})
endfunction()

import_library(tetgen tet tetgen.h)
target_compile_definitions(tetgen INTERFACE TETLIBRARY)

find_package(MPI REQUIRED COMPONENTS C)
import_library(hypre HYPRE HYPRE.h)
target_link_libraries(hypre INTERFACE MPI::MPI_C)
target_compile_definitions(hypre INTERFACE OMPI_SKIP_MPICXX MPICH_SKIP_MPICXX)

if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # The system's interpreter comes first: it is the one that has the packaged numpy and meshio.
  find_program(PYTHON python3 HINTS /usr/bin REQUIRED)
endif()
