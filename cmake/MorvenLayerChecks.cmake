# Checks of the layers, run by ctest (label "layers"):
# - layers.include_rules: every #include line of the layers' folders against MORVEN_LAYERS, and no include
#   cycle between the modules (x.h with x.cpp) of a folder (cmake/check_includes.py), and the check itself
#   on small trees (layers.include_rules_selftest).
# - layers.sees.<target>.<header> / layers.refuses.<target>.<header>: a file compiled with exactly the
#   include path of <target> includes <header>; it must compile (sees) or stop at that include (refuses).
#   These show that the build itself refuses a wrong-way include, whatever the include check says.
# - layers.build.<case>: a small tree laid out as the project, with the real MorvenLayers.cmake, changed the
#   way a wrong-way dependency would change it (a relative include, the library including the client, Qt
#   linked or included below the windows, folders that use each other), configured and built: the configure
#   step or the build's include check must refuse it with its reason (cmake/layer_build_test.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/layer_build_test.py --list
                OUTPUT_VARIABLE layer_build_cases OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" layer_build_cases "${layer_build_cases}")
foreach(case IN LISTS layer_build_cases)
  add_test(NAME layers.build.${case}
           COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/layer_build_test.py --case ${case}
                   --cmake ${CMAKE_COMMAND} --generator ${CMAKE_GENERATOR} --make-program ${CMAKE_MAKE_PROGRAM}
                   --cxx ${CMAKE_CXX_COMPILER})
  set_tests_properties(layers.build.${case} PROPERTIES LABELS layers)
endforeach()

add_test(NAME layers.include_rules
         COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/check_includes.py
                 --source ${CMAKE_SOURCE_DIR} --layers ${CMAKE_BINARY_DIR}/layers.txt)
set_tests_properties(layers.include_rules PROPERTIES LABELS layers)
# The check itself against small trees that break each rule.
add_test(NAME layers.include_rules_selftest
         COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/check_includes_test.py)
set_tests_properties(layers.include_rules_selftest PROPERTIES LABELS layers)

# morven_include_probe(sees|refuses TARGET HEADER)
function(morven_include_probe expect target header)
  if(NOT TARGET ${target})
    return()
  endif()
  string(MAKE_C_IDENTIFIER "${target}_${header}" id)
  set(dir ${CMAKE_BINARY_DIR}/layer_probes)
  file(WRITE ${dir}/${id}.cpp "#include \"${header}\"\n")
  file(GENERATE OUTPUT ${dir}/${id}.rsp
       CONTENT "-I$<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,\n-I>\n")
  add_test(NAME layers.${expect}.${target}.${header}
           COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/include_probe.py
                   --expect ${expect} --source ${CMAKE_SOURCE_DIR} --header ${header} --
                   ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only @${dir}/${id}.rsp ${dir}/${id}.cpp)
  set_tests_properties(layers.${expect}.${target}.${header} PROPERTIES LABELS layers)
endfunction()

# A layer sees its own headers and those of the layers below it...
morven_include_probe(sees client_engine client/engine/programma.h)
morven_include_probe(sees client_presenters client/session/loop.h)
morven_include_probe(sees gtlib_controls gtlib/engine/ugt_engine.h)
morven_include_probe(sees gtlib_controls platform/com/interfaces.h)
morven_include_probe(sees client_engine gtlib/controls/sbgtactx.h)
# ...and nothing above it or beside it.
morven_include_probe(refuses client_engine client/session/loop.h)
morven_include_probe(refuses client_engine client/presenters/main_window.h)
morven_include_probe(refuses client_session client/presenters/main_window.h)
morven_include_probe(refuses client_session client/windows/frm_morven.h)
morven_include_probe(refuses client_presenters client/windows/frm_morven.h)
morven_include_probe(refuses client_engine client/engine/testing/test_program.h)
morven_include_probe(refuses client_engine gtlib/engine/inflate.h)
morven_include_probe(refuses client_engine gtlib/controls/ugtactx.h)
morven_include_probe(refuses gtlib_engine gtlib/controls/sbgtactx.h)
morven_include_probe(refuses gtlib_engine client/engine/programma.h)
morven_include_probe(refuses gtlib_controls client/engine/programma.h)
morven_include_probe(refuses gtlib_engine platform/com/interfaces.h)
morven_include_probe(refuses gtlib_engine gtlib/controls/control.h)
morven_include_probe(refuses platform_core client/engine/programma.h)
