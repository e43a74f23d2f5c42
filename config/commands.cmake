# The page command table, generated from the permission manifests and the capability.
file(GLOB CORVEL_PERMISSION_MANIFESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/permissions/*.json)
set(CORVEL_CAPABILITY ${CMAKE_CURRENT_SOURCE_DIR}/capability.json)
set(CORVEL_TABLE_GENERATOR ${PROJECT_SOURCE_DIR}/tools/gen_page_command_table.py)
set(CORVEL_TABLE_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/page_command_table.cpp)

add_custom_command(
  OUTPUT ${CORVEL_TABLE_SOURCE}
  COMMAND ${Python3_EXECUTABLE} ${CORVEL_TABLE_GENERATOR}
    --manifests ${CMAKE_CURRENT_SOURCE_DIR}/permissions
    --capability ${CORVEL_CAPABILITY}
    --output ${CORVEL_TABLE_SOURCE}
    --source-root ${PROJECT_SOURCE_DIR}
  DEPENDS ${CORVEL_TABLE_GENERATOR} ${CORVEL_PERMISSION_MANIFESTS} ${CORVEL_CAPABILITY}
  COMMENT "Generating the page command table"
  VERBATIM)

add_library(corvel_page_commands STATIC ${CORVEL_TABLE_SOURCE} page_commands.hpp)
target_include_directories(corvel_page_commands PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(corvel_page_commands PUBLIC shell_core PRIVATE corvel_warnings)

if(BUILD_TESTING)
  add_test(NAME page_command_table_generator
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/gen_page_command_table_test.py
      --generator ${CORVEL_TABLE_GENERATOR}
      --manifests ${CMAKE_CURRENT_SOURCE_DIR}/permissions
      --capability ${CORVEL_CAPABILITY})
  set_tests_properties(page_command_table_generator PROPERTIES LABELS unit)
endif()
