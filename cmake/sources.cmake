# The program's translation units in two sets, read by the main build and the fuzz project alike.
# The Asio units are the few that include Asio: heavy to compile (about 20 s and 700 MB each), so
# they stay few and only the executable sees them. Every other unit is core. The slowest comes
# first, so that a build starts it first.
set(QUORVET_ASIO_UNITS
  src/server/connection.cpp
  src/server/listener.cpp
  src/main.cpp)

# Sets <core_var> and <asio_var> to the full paths of the units below <root>. A listed Asio unit
# that does not exist fails the configuration.
function(quorvet_sources root core_var asio_var)
  file(GLOB_RECURSE core CONFIGURE_DEPENDS ${root}/src/*.cpp)
  set(asio "")
  foreach(unit ${QUORVET_ASIO_UNITS})
    if(NOT EXISTS ${root}/${unit})
      message(FATAL_ERROR "the Asio unit ${unit} is listed in cmake/sources.cmake but missing")
    endif()
    list(APPEND asio ${root}/${unit})
  endforeach()
  list(REMOVE_ITEM core ${asio})
  set(${core_var} ${core} PARENT_SCOPE)
  set(${asio_var} ${asio} PARENT_SCOPE)
endfunction()
