# Warnings for every target of the project; -Werror in CI.
add_library(corvel_warnings INTERFACE)
target_compile_options(corvel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Woverloaded-virtual -Wimplicit-fallthrough
  -Werror=return-type)
if(CORVEL_WERROR)
  # GCC 12 reports false maybe-uninitialized positives inside std::optional<std::string>.
  target_compile_options(corvel_warnings INTERFACE -Werror -Wno-maybe-uninitialized)
endif()
