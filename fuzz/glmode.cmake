# The GL mode of tarn-fuzz (glmode.cpp): it reads the generated GLX decoder
# tables at run time. One run per byte order is a ctest test, sized by a
# request count that an idle machine sends in about a minute. The CI runs
# leave display-list compilation out (--no-lists) while faults of the
# rasterizer's list compiler are open (a PixelMapuiv/usv compiled into a list
# writes its whole map into a fixed array on the stack).
target_sources(tarn-fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/glmode.cpp)
target_compile_definitions(tarn-fuzz PRIVATE TARN_GLX_TABLES="${CMAKE_BINARY_DIR}/glx"
  TARN_GLX_SOURCE_TABLES="${CMAKE_SOURCE_DIR}/glx/tables")
add_dependencies(tarn-fuzz glx_decoders)
foreach(run IN ITEMS "little;l;11" "big;B;12")
  list(GET run 0 name)
  list(GET run 1 order)
  list(GET run 2 seed)
  add_test(NAME fuzz_gl_${name}_endian
    COMMAND tarn-fuzz --gl --no-lists --seed ${seed} --requests 120000 --seconds 600 --order ${order}
            --hang-seconds 30 --out ${CMAKE_CURRENT_BINARY_DIR}/findings)
  set_tests_properties(fuzz_gl_${name}_endian PROPERTIES TIMEOUT 900)
endforeach()
