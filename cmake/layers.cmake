# Source folders as layers. px_layer(NAME DIRS dir... [USES layer...] [LIBS lib...] [EXCLUDE file...])
# makes the object library px_NAME from the .cpp files of the folders (not their sub-folders) and an
# include tree under the build folder that links each of their headers by its path from the source
# root. A layer's code sees its own tree and the trees of the layers it uses (and of what those use),
# nothing else, so an upward include fails to compile. A layer can use only layers declared before it,
# so the folders cannot form a cycle.

function(px_layer name)
  cmake_parse_arguments(L "" "" "DIRS;USES;LIBS;EXCLUDE" ${ARGN})
  set(closure ${name})
  foreach(dep ${L_USES})
    if(NOT TARGET px_${dep})
      message(FATAL_ERROR "layer ${name} uses ${dep}, which is not a layer below it: folders would form a cycle")
    endif()
    get_property(c GLOBAL PROPERTY PX_CLOSURE_${dep})
    list(APPEND closure ${c})
  endforeach()
  list(REMOVE_DUPLICATES closure)
  set_property(GLOBAL PROPERTY PX_CLOSURE_${name} ${closure})

  set(tree ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${tree})
  set(srcs)
  foreach(d ${L_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${d}/*.cpp)
    foreach(x ${L_EXCLUDE})
      list(FILTER found EXCLUDE REGEX "/${d}/${x}$")
    endforeach()
    list(APPEND srcs ${found})
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${d}/*.h)
    file(MAKE_DIRECTORY ${tree}/${d})
    foreach(h ${headers})
      get_filename_component(hn ${h} NAME)
      file(CREATE_LINK ${h} ${tree}/${d}/${hn} SYMBOLIC)
    endforeach()
  endforeach()
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(px_${name} OBJECT ${srcs})
  target_include_directories(px_${name} PUBLIC ${tree})
  px_use(px_${name} PUBLIC ${L_USES})
  target_link_libraries(px_${name} PUBLIC ${L_LIBS})
endfunction()

# px_use(TARGET SCOPE layer...): TARGET (a layer or another object library) compiles against the
# layers' headers. Object libraries linking object libraries take no object files from them.
function(px_use target scope)
  foreach(l ${ARGN})
    target_link_libraries(${target} ${scope} px_${l})
  endforeach()
endfunction()

# px_link_layers(TARGET layer...): a program or shared object holds the object files of the layers and
# of everything below them, each once. Object files are linked directly, not from archives, so the
# runtime classes that module families register from static initialisers are all there.
function(px_link_layers target)
  set(all)
  foreach(l ${ARGN})
    get_property(c GLOBAL PROPERTY PX_CLOSURE_${l})
    list(APPEND all ${c})
  endforeach()
  list(REMOVE_DUPLICATES all)
  foreach(l ${all})
    target_link_libraries(${target} PRIVATE px_${l})
  endforeach()
endfunction()
