# The layers and how the build keeps them apart.
#
# Every layer is a folder with a target of its own (client/engine -> client_engine). No target sees the
# source tree as a whole: a target's include path is a folder of the build tree, include/<target>/, that
# holds links to the target's own headers at their place in the source tree
# (include/client_engine/client/engine/programma.h -> client/engine/programma.h). A target sees the headers
# of its own folder and of the targets it links, so `#include "client/presenters/main_window.h"` in an engine
# file stops the build with "client/presenters/main_window.h: No such file or directory".
#
# MORVEN_LAYERS is the one place of the rule: a layer and the layers it may use directly (what those use
# comes with them). A layer is a folder, or one header of a folder that is a header-only target of its own:
# the component library's public header, which the client's engine may include without seeing the rest of
# gtlib/controls. "Qt" is the Qt libraries: the targets Qt6::..., the headers <QWidget>, <QtCore/...>.
# The configure step refuses a rule whose folders use each other in a circle and a layer target that links
# a layer (or Qt) its line does not reach; before anything is compiled, the include check
# (cmake/check_includes.py) holds every #include line of the layers' folders to the same lines, refuses a
# relative "../" include and an include cycle between the modules of a folder, and stops the build.
set(MORVEN_LAYERS
  "platform/core:"
  "platform/serial: platform/core"
  "platform/socket: platform/core"
  "platform/dialup: platform/core"
  "platform/ftp: platform/core"
  "platform/com: platform/core"
  "client/engine: platform/core platform/serial platform/socket platform/dialup platform/ftp platform/com gtlib/controls/sbgtactx.h"
  "client/engine/testing: client/engine"
  "client/session: client/engine"
  "client/presenters: client/session"
  "client/windows: client/presenters Qt"
  "client/windows/web_view: Qt"
  "client/app: client/windows"
  "gtlib/numbers:"
  "gtlib/controls/sbgtactx.h: platform/com gtlib/numbers"
  "gtlib/engine: platform/core gtlib/numbers"
  "gtlib/controls: gtlib/engine platform/com"
  "tools/linecodec:"
  "tools/simulator: tools/linecodec platform/core"
  "tools/ctlhost: platform/com"
  "tests/peers: tools/linecodec"
  "Qt:")

set(MORVEN_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The layers `folder` may use: those on its line and, in turn, what they may use.
function(morven_layer_reach folder out)
  set(reach "")
  set(todo ${folder})
  while(todo)
    list(POP_FRONT todo f)
    foreach(line IN LISTS MORVEN_LAYERS)
      string(REGEX MATCH "^([^:]+):(.*)$" _ "${line}")
      if(CMAKE_MATCH_1 STREQUAL f)
        string(REGEX REPLACE "[ \t]+" ";" uses "${CMAKE_MATCH_2}")
        foreach(u IN LISTS uses)
          if(u AND NOT u IN_LIST reach)
            list(APPEND reach ${u})
            list(APPEND todo ${u})
          endif()
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

# Adds every listed folder that holds a CMakeLists.txt.
function(morven_add_layers)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# morven_headers(TARGET SCOPE [FOLDER folder] [FILES header...] [LAYER layer]): gives TARGET the headers of
# the current folder (or of `folder`, relative to the source tree; or only the FILES named there) at their
# source-tree path, through include/<TARGET>/ in the build tree. SCOPE is PUBLIC or INTERFACE for a target
# whose users see the headers too, PRIVATE for a program. A header added later is linked when the build next
# runs (the glob is checked on every build). The first folder a target is given is its layer's, unless
# LAYER names its line in MORVEN_LAYERS (a header-level layer: "gtlib/controls/sbgtactx.h").
function(morven_headers target scope)
  cmake_parse_arguments(ARG "" "FOLDER;LAYER" "FILES" ${ARGN})
  if(ARG_FOLDER)
    set(rel ${ARG_FOLDER})
  else()
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(src ${CMAKE_SOURCE_DIR}/${rel})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root}/${rel})
  file(MAKE_DIRECTORY ${root}/${rel})
  if(ARG_FILES)
    set(headers ${ARG_FILES})
  else()
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${src} ${src}/*.h ${src}/*.inl)
  endif()
  foreach(h IN LISTS headers)
    file(CREATE_LINK ${src}/${h} ${root}/${rel}/${h} SYMBOLIC)
  endforeach()
  get_target_property(folder ${target} MORVEN_FOLDER)
  if(NOT folder)
    target_include_directories(${target} ${scope} ${root})
    if(ARG_LAYER)
      set(rel ${ARG_LAYER})
    endif()
    set_property(TARGET ${target} PROPERTY MORVEN_FOLDER ${rel})
    set_property(GLOBAL APPEND PROPERTY MORVEN_LAYER_TARGETS ${target})
  endif()
endfunction()

# morven_library(NAME [SHARED] DEPS ...): a layer library made of every .cpp in the current folder; it and
# the targets that link it see the folder's headers.
function(morven_library name)
  cmake_parse_arguments(ARG "SHARED" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_SHARED)
    add_library(${name} SHARED ${srcs})
  else()
    add_library(${name} STATIC ${srcs})
  endif()
  morven_headers(${name} PUBLIC)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# morven_tests(NAME DEPS ...): one test program made of every *_test.cpp in the current folder,
# registered with CTest test by test. The folder's own helper headers (tests/x/y/*.h) are the interface
# target tests_x_y, which carries the same DEPS; another test program reaches them by linking it. Every
# test program has the shared ones of tests/platform/core (temporary folders, case-blind names).
function(morven_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" support ${rel})
  add_library(${support} INTERFACE)
  morven_headers(${support} INTERFACE)
  target_link_libraries(${support} INTERFACE ${ARG_DEPS})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${support} tests_platform_core GTest::gtest GTest::gtest_main
                                        GTest::gmock)
  target_compile_definitions(${name} PRIVATE MORVEN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             MORVEN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # NO_PRETTY_VALUES: a parameterised case is named by its suite's name generator, never by its printed
  # value (CMake would otherwise append " # GetParam() = " and the value's bytes to a named case).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
endfunction()

# The folder a layer lives in: the layer itself, or the folder of a header-level layer.
function(morven_layer_folder layer out)
  if(layer MATCHES "\\.(h|inl)$")
    get_filename_component(layer ${layer} DIRECTORY)
  endif()
  set(${out} ${layer} PARENT_SCOPE)
endfunction()

# Refuses a rule whose folders use each other in a circle: gtlib/controls using gtlib/engine, whose line
# names a header of gtlib/controls, would let each folder include the other's headers.
function(morven_check_folder_circles)
  set(folders "")
  foreach(line IN LISTS MORVEN_LAYERS)
    string(REGEX MATCH "^([^:]+):(.*)$" _ "${line}")
    morven_layer_folder(${CMAKE_MATCH_1} from)
    string(REGEX REPLACE "[ \t]+" ";" uses "${CMAKE_MATCH_2}")
    foreach(u IN LISTS uses)
      morven_layer_folder("${u}" to)
      if(to AND NOT to STREQUAL from)
        list(APPEND uses_${from} ${to})
      endif()
    endforeach()
    list(APPEND folders ${from})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(f IN LISTS folders)
    set(seen "")
    set(todo ${uses_${f}})
    while(todo)
      list(POP_FRONT todo g)
      if(g STREQUAL f)
        list(JOIN seen " " through)
        message(FATAL_ERROR "The folder ${f} uses itself through the layers it may use (through: ${through}): "
                            "two folders would include each other's headers.\n"
                            "Move what they share into a folder of its own, below both (MORVEN_LAYERS in "
                            "cmake/MorvenLayers.cmake).")
      endif()
      if(NOT g IN_LIST seen)
        list(APPEND seen ${g})
        list(APPEND todo ${uses_${g}})
      endif()
    endwhile()
  endforeach()
endfunction()

# The layer a link names: a layer target's folder, "Qt" for a Qt target, nothing for anything else.
function(morven_link_layer link out)
  set(layer "")
  if(link MATCHES "^Qt[0-9]*::")
    set(layer Qt)
  elseif(TARGET "${link}")
    get_target_property(layer ${link} MORVEN_FOLDER)
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# Run once every folder is read: the rule has no circle between folders, every layer target links only
# layers its line reaches (also through a target that is no layer, such as an interface target of its
# own), and the include check and the wrong-way probes get the rule as a file (layers.txt: "folder: folders
# it may use"). The include check runs before any layer target is compiled and stops the build.
function(morven_check_layers)
  morven_check_folder_circles()
  get_property(targets GLOBAL PROPERTY MORVEN_LAYER_TARGETS)
  set(table "")
  set(checked_files "")
  foreach(line IN LISTS MORVEN_LAYERS)
    string(REGEX MATCH "^([^:]+):" _ "${line}")
    set(folder ${CMAKE_MATCH_1})
    morven_layer_reach(${folder} reach)
    list(JOIN reach " " reach_text)
    string(APPEND table "${folder}: ${reach_text}\n")
    set(reach_${folder} ${reach})
    set(layer_${folder} TRUE)
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
      file(GLOB files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h ${CMAKE_SOURCE_DIR}/${folder}/*.cpp
                                        ${CMAKE_SOURCE_DIR}/${folder}/*.inl)
      list(APPEND checked_files ${files})
    endif()
  endforeach()
  # Written only when the rule changed, so that the include check does not run again after every configure.
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/layers.txt CONTENT "${table}")
  foreach(t IN LISTS targets)
    get_target_property(folder ${t} MORVEN_FOLDER)
    if(NOT layer_${folder})
      continue()  # a test's helpers or a benchmark: it may link what it measures
    endif()
    get_target_property(links ${t} LINK_LIBRARIES)
    get_target_property(ilinks ${t} INTERFACE_LINK_LIBRARIES)
    set(todo ${links} ${ilinks})
    set(seen "")
    while(todo)
      list(POP_FRONT todo l)
      if(l IN_LIST seen OR NOT l)
        continue()
      endif()
      list(APPEND seen ${l})
      morven_link_layer("${l}" lfolder)
      if(NOT lfolder)
        # No layer: look through it at what it links.
        if(TARGET "${l}")
          get_target_property(more ${l} INTERFACE_LINK_LIBRARIES)
          if(more)
            list(APPEND todo ${more})
          endif()
        endif()
        continue()
      endif()
      if(lfolder STREQUAL folder OR NOT layer_${lfolder})
        continue()
      endif()
      if(NOT lfolder IN_LIST reach_${folder})
        list(JOIN reach_${folder} " " allowed)
        message(FATAL_ERROR "${t} (${folder}) links ${l} (${lfolder}), a layer it may not use.\n"
                            "${folder} may use: ${allowed}\n"
                            "The layers and their order are MORVEN_LAYERS in cmake/MorvenLayers.cmake.")
      endif()
    endwhile()
  endforeach()

  # The include rules, checked before anything of the layers is compiled.
  set(stamp ${CMAKE_BINARY_DIR}/layers_checked.stamp)
  add_custom_command(OUTPUT ${stamp}
                     COMMAND ${Python3_EXECUTABLE} ${MORVEN_CMAKE_DIR}/check_includes.py
                             --source ${CMAKE_SOURCE_DIR} --layers ${CMAKE_BINARY_DIR}/layers.txt
                     COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
                     DEPENDS ${checked_files} ${CMAKE_BINARY_DIR}/layers.txt ${MORVEN_CMAKE_DIR}/check_includes.py
                     COMMENT "Checking the include lines of the layers"
                     VERBATIM)
  add_custom_target(morven_include_rules ALL DEPENDS ${stamp})
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      add_dependencies(${t} morven_include_rules)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL morven_check_layers)
