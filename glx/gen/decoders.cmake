# The GL command decoders of indirect rendering, generated from the Khronos
# registry's gl.xml by glx/gen/glx_gen.py into the build tree, and their
# entries in the Render, Single and VendorPriv decode tables.
set(GLX_GL_XML /usr/share/khronos-api/gl.xml CACHE FILEPATH "The Khronos GL registry (gl.xml)")
set(GLXGEN_SOURCES
  ${GLX_GEN_DIR}/indirect_render.cpp ${GLX_GEN_DIR}/indirect_single.cpp
  ${GLX_GEN_DIR}/indirect_reqsize.cpp ${GLX_GEN_DIR}/indirect_size.cpp)
set(GLXGEN_OUTPUTS ${GLXGEN_SOURCES}
  ${GLX_GEN_DIR}/indirect_dispatch.h ${GLX_GEN_DIR}/indirect_reqsize.h
  ${GLX_GEN_DIR}/indirect_size.h ${GLX_GEN_DIR}/indirect_gl.h ${GLX_GEN_DIR}/indirect_manifest.h
  ${GLX_GEN_DIR}/indirect_gl_recorder.cpp ${GLX_GEN_DIR}/indirect_differences.txt
  ${GLX_GEN_DIR}/render_gl.txt ${GLX_GEN_DIR}/single_gl.txt ${GLX_GEN_DIR}/vendorpriv_gl.txt)
add_custom_command(OUTPUT ${GLXGEN_OUTPUTS}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/glx/gen/glx_gen.py ${GLX_GL_XML} ${GLX_GEN_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/glx/gen/glx_gen.py ${CMAKE_SOURCE_DIR}/glx/gen/glx_commands.py
          ${GLX_GL_XML}
  COMMENT "Generating the GL command decoders")
add_custom_target(glx_decoders DEPENDS ${GLXGEN_OUTPUTS})
target_sources(tarn_glx PRIVATE ${GLXGEN_SOURCES})
add_dependencies(tarn_glx glx_decoders)

list(APPEND GLX_RENDER_LISTS ${GLX_GEN_DIR}/render_gl.txt)
list(APPEND GLX_SINGLE_LISTS ${GLX_GEN_DIR}/single_gl.txt)
list(APPEND GLX_VENDORPRIV_LISTS ${GLX_GEN_DIR}/vendorpriv_gl.txt)
list(APPEND GLX_TABLE_DEPENDS glx_decoders)
