# GLX: the tarn_glx library (glx/*.cpp, made by the layer loop) with its
# generated decode tables, and the GL and loader libraries it uses.
#
# The decode tables are built by glx/gen/decode_tree.py from entry lists:
# the GLX requests and GLX-level vendor codes in glx/tables/, and any lists
# that glx/gen/decoders.cmake (the generated GL command decoders) appends to
# GLX_SINGLE_LISTS, GLX_RENDER_LISTS and GLX_VENDORPRIV_LISTS, together with
# GLX_TABLE_DEPENDS (the rules or files that produce them).
pkg_check_modules(GL REQUIRED IMPORTED_TARGET gl)
target_link_libraries(tarn_glx PUBLIC PkgConfig::GL ${CMAKE_DL_LIBS})

set(GLX_GEN_DIR ${CMAKE_BINARY_DIR}/glx)
file(MAKE_DIRECTORY ${GLX_GEN_DIR})
target_include_directories(tarn_glx PUBLIC ${GLX_GEN_DIR})

set(GLX_SINGLE_LISTS ${CMAKE_SOURCE_DIR}/glx/tables/single_glx.txt)
set(GLX_VENDORPRIV_LISTS ${CMAKE_SOURCE_DIR}/glx/tables/vendorpriv_glx.txt)
set(GLX_RENDER_LISTS "")
set(GLX_TABLE_DEPENDS "")
include(${CMAKE_SOURCE_DIR}/glx/gen/decoders.cmake OPTIONAL)

set(GLX_DECODE_TREE ${CMAKE_SOURCE_DIR}/glx/gen/decode_tree.py)
list(JOIN GLX_SINGLE_LISTS "," glx_single)
list(JOIN GLX_RENDER_LISTS "," glx_render)
list(JOIN GLX_VENDORPRIV_LISTS "," glx_vendorpriv)
add_custom_command(OUTPUT ${GLX_GEN_DIR}/indirect_table.cpp
  COMMAND Python3::Interpreter ${GLX_DECODE_TREE} ${GLX_GEN_DIR}/indirect_table.cpp
          "Single:8:single=${glx_single}"
          "Render:13:render=${glx_render}"
          "VendorPriv:17:single=${glx_vendorpriv}"
  DEPENDS ${GLX_DECODE_TREE} ${GLX_SINGLE_LISTS} ${GLX_RENDER_LISTS} ${GLX_VENDORPRIV_LISTS}
          ${GLX_TABLE_DEPENDS}
  COMMENT "Generating the GLX decode tables")
target_sources(tarn_glx PRIVATE ${GLX_GEN_DIR}/indirect_table.cpp)

# The tree builder checked against its own lookup over random opcode sets.
if(TARN_TESTS)
  add_test(NAME GlxDecodeTreeGenerator COMMAND Python3::Interpreter ${GLX_DECODE_TREE} --selftest)
endif()
