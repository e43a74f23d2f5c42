# nlohmann-json for the Windows cross build. The library is header-only, but Debian installs its
# headers in /usr/include beside the host's C library, which the cross compiler must not see: the
# headers are copied into the build tree and used from there.
set(_corvel_nlohmann_include ${CMAKE_BINARY_DIR}/mingw-include)
file(COPY /usr/include/nlohmann DESTINATION ${_corvel_nlohmann_include})
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_corvel_nlohmann_include})
endif()
unset(_corvel_nlohmann_include)
