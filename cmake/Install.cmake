# What `cmake --install` puts under its prefix: bin/viewer, and the library orbenta as a CMake package. The package
# holds the library, the geometry layer below it, and the headers of the public interface under include/orbenta.

include(GNUInstallDirs)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/orbenta)
# The geometry layer keeps its own root, so that its headers are found as "geometry/..." without putting the library's
# folders on the path unprefixed.
set(geometry_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/orbenta/layers)

# The headers that a program of its own may include. Whatever they include is installed with them.
set(orbenta_interface
  orbenta/driver/State.hpp
  orbenta/mesh/Mesh.hpp
  orbenta/assembler/AssemblerUtils.hpp
  orbenta/problem/ProblemFactory.hpp
  orbenta/problem/ProblemWithSolution.hpp
  orbenta/problem/PointBasedTensorProblem.hpp
  orbenta/utils/Logger.hpp)

# Sets `out` to the headers of `ARGN` and all that they include in quotes, as they are included.
function(included_headers out)
  set(pending ${ARGN})
  set(found "")
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST found)
      continue()
    endif()
    list(APPEND found ${header})
    header_source(${header} source)
    file(STRINGS ${source} lines REGEX "^#include \"")
    foreach(line ${lines})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND pending ${included})
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(header_source header out)
  if(header MATCHES "^orbenta/")
    set(source ${PROJECT_SOURCE_DIR}/orbenta/src/${header})
  elseif(header MATCHES "^geometry/")
    set(source ${PROJECT_SOURCE_DIR}/${header})
  endif()
  if(NOT EXISTS "${source}")
    message(FATAL_ERROR "A public header of orbenta includes \"${header}\", which is neither the library's nor geometry's")
  endif()
  set(${out} ${source} PARENT_SCOPE)
endfunction()

included_headers(public_headers ${orbenta_interface})
foreach(header ${public_headers})
  header_source(${header} source)
  cmake_path(GET header PARENT_PATH folder)
  if(header MATCHES "^geometry/")
    install(FILES ${source} DESTINATION ${geometry_include_dir}/${folder})
  else()
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder})
  endif()
endforeach()

set_target_properties(geometry PROPERTIES OUTPUT_NAME orbenta_geometry)
target_include_directories(orbenta PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_include_directories(geometry PUBLIC $<INSTALL_INTERFACE:${geometry_include_dir}>)
install(TARGETS orbenta geometry EXPORT orbenta)
install(EXPORT orbenta NAMESPACE orbenta:: FILE orbentaTargets.cmake DESTINATION ${package_dir})
install(FILES cmake/orbentaConfig.cmake cmake/SystemLibraries.cmake DESTINATION ${package_dir})
