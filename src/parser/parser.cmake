# The expression grammar is generated with Bison into the build folder;
# the generated parser is compiled into tz_parser. Included from
# src/CMakeLists.txt after tz_parser is declared.
find_package(BISON 3.0 REQUIRED)

set(TZ_PARSER_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/parser_gen)
file(MAKE_DIRECTORY ${TZ_PARSER_GEN_DIR}/parser)
BISON_TARGET(TzExprGrammar
  ${CMAKE_SOURCE_DIR}/src/parser/grammar.y
  ${TZ_PARSER_GEN_DIR}/parser/grammar.tab.cpp
  DEFINES_FILE ${TZ_PARSER_GEN_DIR}/parser/grammar.tab.h
  COMPILE_FLAGS "-Wall -Werror")
target_sources(tz_parser PRIVATE ${BISON_TzExprGrammar_OUTPUT_SOURCE})
target_include_directories(tz_parser PRIVATE ${TZ_PARSER_GEN_DIR})
# The generated code is not ours to tidy; its warnings stay out of the
# build output.
set_source_files_properties(${BISON_TzExprGrammar_OUTPUT_SOURCE} PROPERTIES COMPILE_OPTIONS "-w")
