# The targets `orbenta::hypre`, `orbenta::tetgen` and `orbenta::clipper`, of three libraries that ship no CMake file.
# The build and the installed package both use this file; the prefix keeps them apart from a program's own targets of
# the same libraries.

# Makes the target `orbenta::name` of the library file `library` and the folder of `header`.
function(import_library name library header)
  find_library(orbenta_${name}_LIBRARY ${library} REQUIRED)
  find_path(orbenta_${name}_INCLUDE_DIR ${header} PATH_SUFFIXES ${ARGN} REQUIRED)
  add_library(orbenta::${name} UNKNOWN IMPORTED)
  set_target_properties(orbenta::${name} PROPERTIES
    IMPORTED_LOCATION ${orbenta_${name}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${orbenta_${name}_INCLUDE_DIR})
endfunction()

if(NOT TARGET orbenta::tetgen)
  import_library(tetgen tet tetgen.h tetgen)
  target_compile_definitions(orbenta::tetgen INTERFACE TETLIBRARY)
endif()

if(NOT TARGET orbenta::clipper)
  import_library(clipper polyclipping clipper.hpp polyclipping)
endif()

if(NOT TARGET orbenta::hypre)
  import_library(hypre HYPRE HYPRE.h hypre)
  # hypre is a C library, but MPI's C interface is only looked for where a C compiler is enabled: the C++ component
  # links the same C library and spares every user of the package a C compiler. The library links hypre privately, so
  # a program links MPI through it but compiles nothing with MPI's settings.
  target_link_libraries(orbenta::hypre INTERFACE MPI::MPI_CXX)
endif()
