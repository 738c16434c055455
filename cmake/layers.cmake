# The library's folders are layers: each is one target with an explicit list
# of its sources, and names the layers right below it that it may use. What a
# layer may include is what it names and, through them, everything below;
# scripts/check_layers.py holds the includes to that graph (the test
# layers.includes_run_downward), written here to layers.txt.
#
#   tarvelle_layer(metering TARGET tarvelle_metering USES foundation
#                  SOURCES bit_data.cc meter_data.cc)
#
# KIND is OBJECT (a part of the shared library) unless given; LIBRARIES are
# linked publicly; OTHERS names the folder's sources that another target of
# the folder builds.
set_property(GLOBAL PROPERTY TARVELLE_LAYER_GRAPH "")

function(tarvelle_layer layer)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "TARGET;KIND" "USES;SOURCES;LIBRARIES;OTHERS")
  if(NOT L_KIND)
    set(L_KIND OBJECT)
  endif()
  add_library(${L_TARGET} ${L_KIND} ${L_SOURCES})
  target_include_directories(${L_TARGET} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${TARVELLE_GENERATED_DIR}>)
  foreach(used ${L_USES})
    get_property(used_target GLOBAL PROPERTY TARVELLE_LAYER_TARGET_${used})
    if(NOT used_target)
      message(FATAL_ERROR "layer ${layer} uses ${used}, which is not a layer defined before it")
    endif()
    # An object layer takes the usage requirements of those it uses; a static
    # one links the whole internal library instead (LIBRARIES), so that no
    # object file is linked twice.
    if(L_KIND STREQUAL "OBJECT")
      target_link_libraries(${L_TARGET} PUBLIC ${used_target})
    endif()
  endforeach()
  if(L_LIBRARIES)
    target_link_libraries(${L_TARGET} PUBLIC ${L_LIBRARIES})
  endif()
  # Every source file of the folder belongs to the layer's list, or to
  # OTHERS: those of another target of the same folder.
  file(GLOB present RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  foreach(file ${present})
    list(FIND L_SOURCES ${file} listed)
    list(FIND L_OTHERS ${file} other)
    if(listed EQUAL -1 AND other EQUAL -1)
      message(FATAL_ERROR "${layer}/${file} is in no layer's source list")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY TARVELLE_LAYER_TARGET_${layer} ${L_TARGET})
  string(REPLACE ";" " " uses "${L_USES}")
  set_property(GLOBAL APPEND PROPERTY TARVELLE_LAYER_GRAPH "${layer}: ${uses}")
endfunction()

# A folder that is no library layer (the tool, the batch module) but whose
# includes are held to the graph all the same.
function(tarvelle_layer_uses layer)
  string(REPLACE ";" " " uses "${ARGN}")
  set_property(GLOBAL APPEND PROPERTY TARVELLE_LAYER_GRAPH "${layer}: ${uses}")
endfunction()

# Writes the graph for the include check.
function(tarvelle_write_layer_graph file)
  get_property(graph GLOBAL PROPERTY TARVELLE_LAYER_GRAPH)
  list(JOIN graph "\n" text)
  file(WRITE ${file} "${text}\n")
endfunction()
