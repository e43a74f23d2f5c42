# The product's own values for what the build makes besides the program (installers, packages),
# read from the headers that the program compiles, so that each value is written down once.
#
#   corvel_string_constant(HEADER NAME VAR)  sets VAR to the text of the string constant NAME of
#                                            HEADER (a std::string_view of one or more literals),
#                                            its escapes read as C++ reads them; where #if
#                                            branches define NAME more than once, the first
#                                            definition made of literals
#   corvel_product_value(NAME VAR)           the same for config/product.hpp
#   corvel_publisher(VAR)                    the maker, as the program's version resource names
#                                            it (CompanyName, shell/win32/resources/program.rc.in)
#   CORVEL_WINDOWS_PACKAGE_STEM              the Windows artefacts' file names without their ends
#   CORVEL_WINDOWS_INSTALLER_NAME            the file name of the Windows installer
#   CORVEL_WINDOWS_MSI_NAME                  the file name of the Windows Installer package
include_guard(DIRECTORY)

set(CORVEL_PRODUCT_HEADER ${PROJECT_SOURCE_DIR}/config/product.hpp)

function(corvel_string_constant header name var)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(READ ${header} text)
  set(literal "\"([^\"\\\\]|\\\\.)*\"")
  if(NOT text MATCHES "string_view ${name} =[ \t\r\n]*((${literal}[ \t\r\n]*)+);")
    message(FATAL_ERROR "${header} has no string constant ${name}")
  endif()
  set(literals "${CMAKE_MATCH_1}")
  # Adjacent literals make one string.
  set(value "")
  while(literals MATCHES "^[ \t\r\n]*(${literal})")
    string(LENGTH "${CMAKE_MATCH_0}" length)
    string(LENGTH "${CMAKE_MATCH_1}" quoted)
    math(EXPR body "${quoted} - 2")
    string(SUBSTRING "${CMAKE_MATCH_1}" 1 ${body} part)
    string(APPEND value "${part}")
    string(SUBSTRING "${literals}" ${length} -1 literals)
  endwhile()
  # Escapes: an escaped backslash stands aside until the end, so that what follows it is not
  # taken for an escape; bytes given in hexadecimal (UTF-8 sequences) come in last.
  string(ASCII 1 aside)
  string(REPLACE "\\\\" "${aside}" value "${value}")
  string(REPLACE "\\n" "\n" value "${value}")
  string(REPLACE "\\\"" "\"" value "${value}")
  string(REGEX REPLACE "\\\\x[0-9A-Fa-f][0-9A-Fa-f]" "" plain "${value}")
  if(plain MATCHES "\\\\")
    message(FATAL_ERROR "${header}: ${name} has an escape this reader does not know: ${value}")
  endif()
  while(value MATCHES "\\\\x([0-9A-Fa-f][0-9A-Fa-f])")
    math(EXPR code "0x${CMAKE_MATCH_1}")
    string(ASCII ${code} byte)
    string(REPLACE "\\x${CMAKE_MATCH_1}" "${byte}" value "${value}")
  endwhile()
  string(REPLACE "${aside}" "\\" value "${value}")
  set(${var} "${value}" PARENT_SCOPE)
endfunction()

function(corvel_product_value name var)
  corvel_string_constant(${CORVEL_PRODUCT_HEADER} ${name} value)
  set(${var} "${value}" PARENT_SCOPE)
endfunction()

function(corvel_publisher var)
  set(resources ${PROJECT_SOURCE_DIR}/shell/win32/resources/program.rc.in)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${resources})
  file(STRINGS ${resources} company REGEX "VALUE \"CompanyName\", \"[^\"]+\"")
  if(NOT company MATCHES "\"CompanyName\", \"([^\"]+)\"")
    message(FATAL_ERROR "${resources} names no CompanyName")
  endif()
  set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

corvel_product_value(version product_version)
if(NOT product_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "config/product.hpp says version ${product_version}, the project "
                      "${PROJECT_VERSION}: they must agree")
endif()

corvel_product_value(package_name package_name)
set(CORVEL_WINDOWS_PACKAGE_STEM ${package_name}-${PROJECT_VERSION}-x64)
set(CORVEL_WINDOWS_INSTALLER_NAME ${CORVEL_WINDOWS_PACKAGE_STEM}-setup.exe)
set(CORVEL_WINDOWS_MSI_NAME ${CORVEL_WINDOWS_PACKAGE_STEM}.msi)
unset(package_name)
unset(product_version)
