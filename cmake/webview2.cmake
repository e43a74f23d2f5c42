# The WebView2 SDK of the Windows backend: its headers and its loader, restored with the dotnet
# client from the SDK's NuGet package (pinned below) into a cache outside the source tree. Nothing
# of the SDK lives in this repository.
#
# Gives the interface target `webview2_sdk` (include folders) and CORVEL_WEBVIEW2_LOADER_DLL,
# the loader that ships beside the program.
set(CORVEL_WEBVIEW2_VERSION 1.0.4314.35)
if(DEFINED ENV{XDG_CACHE_HOME})
  set(default_cache $ENV{XDG_CACHE_HOME}/corvel/nuget)
else()
  set(default_cache $ENV{HOME}/.cache/corvel/nuget)
endif()
set(CORVEL_NUGET_CACHE ${default_cache} CACHE PATH "Where NuGet packages of the build are kept")

set(sdk_root ${CORVEL_NUGET_CACHE}/microsoft.web.webview2/${CORVEL_WEBVIEW2_VERSION}/build/native)
if(NOT EXISTS ${sdk_root}/include/WebView2.h OR NOT EXISTS ${sdk_root}/x64/WebView2Loader.dll)
  find_program(CORVEL_DOTNET dotnet)
  if(NOT CORVEL_DOTNET)
    message(FATAL_ERROR "The Windows build needs the WebView2 SDK, which is restored with the "
                        "dotnet client; dotnet is not on the PATH.")
  endif()
  execute_process(COMMAND ${CORVEL_DOTNET} --version OUTPUT_VARIABLE dotnet_version
                  RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR NOT dotnet_version MATCHES "^([0-9]+)\\.([0-9]+)")
    message(FATAL_ERROR "cannot read the version of ${CORVEL_DOTNET}: ${dotnet_version}")
  endif()
  set(CORVEL_DOTNET_FRAMEWORK net${CMAKE_MATCH_1}.${CMAKE_MATCH_2})
  set(restore_dir ${CMAKE_BINARY_DIR}/webview2-sdk/restore)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/webview2/WebView2Sdk.proj.in
                 ${restore_dir}/WebView2Sdk.proj @ONLY)
  message(STATUS "Restoring Microsoft.Web.WebView2 ${CORVEL_WEBVIEW2_VERSION} into ${CORVEL_NUGET_CACHE}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_NOLOGO=1 DOTNET_CLI_TELEMETRY_OPTOUT=1
            DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
            ${CORVEL_DOTNET} restore WebView2Sdk.proj --packages ${CORVEL_NUGET_CACHE}
    WORKING_DIRECTORY ${restore_dir}
    RESULT_VARIABLE failed OUTPUT_VARIABLE restore_output ERROR_VARIABLE restore_output)
  if(failed OR NOT EXISTS ${sdk_root}/include/WebView2.h)
    message(FATAL_ERROR "cannot restore the WebView2 SDK (Microsoft.Web.WebView2 "
                        "${CORVEL_WEBVIEW2_VERSION}) with dotnet:\n${restore_output}")
  endif()
endif()

# The SDK's header includes "EventToken.h"; mingw-w64 ships it as eventtoken.h.
set(forwarding_dir ${CMAKE_BINARY_DIR}/webview2-sdk/include)
file(CONFIGURE OUTPUT ${forwarding_dir}/EventToken.h
     CONTENT "// Forwards to mingw-w64's lower-case header.\n#include <eventtoken.h>\n")

add_library(webview2_sdk INTERFACE)
target_include_directories(webview2_sdk SYSTEM INTERFACE ${sdk_root}/include ${forwarding_dir})
set(CORVEL_WEBVIEW2_HEADER ${sdk_root}/include/WebView2.h)
set(CORVEL_WEBVIEW2_LOADER_DLL ${sdk_root}/x64/WebView2Loader.dll)

# The runtime version the SDK was made for, as its own options helper reports it.
file(STRINGS ${sdk_root}/include/WebView2EnvironmentOptions.h target_line
     REGEX "define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
if(NOT target_line MATCHES "L\"([0-9.]+)\"")
  message(FATAL_ERROR "cannot read the target runtime version of the WebView2 SDK")
endif()
set(CORVEL_WEBVIEW2_TARGET_VERSION ${CMAKE_MATCH_1})
