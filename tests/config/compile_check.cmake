# Compiles a checked section (window_entry.cpp, sections.cpp) with one field set and checks the build's verdict.
#   COMPILER, INCLUDES ("|"-separated), SOURCE, FIELD and VALUE (none for the default entry),
#   EXPECT: "refused" (the compilation fails on a static assertion that names the field NAMED) or
#   "accepted".
string(REPLACE "|" ";" include_list "${INCLUDES}")
set(arguments -std=c++20 -fsyntax-only)
foreach(folder ${include_list})
  list(APPEND arguments -I${folder})
endforeach()
if(FIELD)
  list(APPEND arguments -DREFUSED_FIELD=${FIELD} -DREFUSED_VALUE=${VALUE})
endif()
execute_process(COMMAND ${COMPILER} ${arguments} ${SOURCE}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(EXPECT STREQUAL "accepted")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the entry with ${FIELD} = ${VALUE} was refused:\n${output}")
  endif()
elseif(EXPECT STREQUAL "refused")
  if(result EQUAL 0)
    message(FATAL_ERROR "the entry with ${FIELD} = ${VALUE} was accepted")
  endif()
  if(NOT output MATCHES "static assertion failed: [^\n]*'${NAMED}'")
    message(FATAL_ERROR "the refusal of ${FIELD} = ${VALUE} does not name '${NAMED}':\n${output}")
  endif()
else()
  message(FATAL_ERROR "EXPECT must be refused or accepted, not '${EXPECT}'")
endif()
message(STATUS "${FIELD} = ${VALUE}: ${EXPECT}")
