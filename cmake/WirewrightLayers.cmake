# One static library per layer of src/. A layer's headers are reachable only
# through an include root of its own, which holds nothing but a link to the
# layer's directory; a library sees its own root and those of the layers it
# links. So a file may include from its own layer and the layers below it,
# and an include that reaches up fails to build.

set(WW_LAYER_ROOTS "${CMAKE_BINARY_DIR}/layers")

# ww_add_layer(<name> [RECURSE] [FILES_ONLY] [DIR <path>] [DEPS <targets>...]):
# the library ww_<name> from src/<path>/*.cpp (and its subdirectories with
# RECURSE); <path> is <name> unless DIR gives it. A layer whose folder holds
# the folders of higher layers (src/crdt holds the reducer's) takes
# FILES_ONLY: its root links its own files one by one, not its folder, so
# the folders inside stay out of its reach.
function(ww_add_layer name)
  cmake_parse_arguments(L "RECURSE;FILES_ONLY" "DIR" "DEPS" ${ARGN})
  if(NOT L_DIR)
    set(L_DIR "${name}")
  endif()
  set(dir "${PROJECT_SOURCE_DIR}/src/${L_DIR}")
  if(L_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  else()
    file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  endif()
  set(root "${WW_LAYER_ROOTS}/${name}")
  cmake_path(GET L_DIR PARENT_PATH parent)
  cmake_path(GET L_DIR FILENAME leaf)
  file(MAKE_DIRECTORY "${root}/${parent}")
  if(L_FILES_ONLY)
    # A build directory configured when the layer's whole folder was linked.
    if(IS_SYMLINK "${root}/${L_DIR}")
      file(REMOVE "${root}/${L_DIR}")
    endif()
    file(MAKE_DIRECTORY "${root}/${L_DIR}")
    file(GLOB own CONFIGURE_DEPENDS LIST_DIRECTORIES false "${dir}/*")
    foreach(file IN LISTS own)
      cmake_path(GET file FILENAME file_name)
      file(CREATE_LINK "${file}" "${root}/${L_DIR}/${file_name}" SYMBOLIC)
    endforeach()
  else()
    file(CREATE_LINK "${dir}" "${root}/${L_DIR}" SYMBOLIC)
  endif()

  add_library(ww_${name} STATIC ${sources})
  target_include_directories(ww_${name} PUBLIC "${root}")
  target_link_libraries(ww_${name} PUBLIC ${L_DEPS})
  set_target_properties(ww_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  ww_enable_warnings(ww_${name})
endfunction()
