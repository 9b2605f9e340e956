# The targets `hypre` and `tetgen`, of two libraries that ship neither a CMake nor a pkg-config file. The build and the
# installed package both use this file; MPI::MPI_C must exist.

# Makes the target `name` of the library file `library` and the folder of `header`.
function(import_library name library header)
  find_library(${name}_LIBRARY ${library} REQUIRED)
  find_path(${name}_INCLUDE_DIR ${header} PATH_SUFFIXES ${name} REQUIRED)
  add_library(${name} UNKNOWN IMPORTED)
  set_target_properties(${name} PROPERTIES
    IMPORTED_LOCATION ${${name}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${${name}_INCLUDE_DIR})
endfunction()

if(NOT TARGET tetgen)
  import_library(tetgen tet tetgen.h)
  target_compile_definitions(tetgen INTERFACE TETLIBRARY)
endif()

if(NOT TARGET hypre)
  import_library(hypre HYPRE HYPRE.h)
  target_link_libraries(hypre INTERFACE MPI::MPI_C)
  target_compile_definitions(hypre INTERFACE OMPI_SKIP_MPICXX MPICH_SKIP_MPICXX)
endif()
