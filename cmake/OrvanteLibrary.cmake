# Each source folder is one static library. A library sees only its own
# headers and those of the libraries it links: every folder's headers are
# staged as links under the build tree, one include root per library, so an
# include of a folder that is not linked (a folder above it in the layering)
# fails to compile instead of quietly adding an upward arrow.
set(ORVANTE_STAGE_DIR ${CMAKE_BINARY_DIR}/staged)

# orvante_library(<target> <folder> [DEPS <targets>...] [EXCLUDE <files>...])
#   <folder> is relative to the source root ("orvante/engine"); its .cpp
#   files (not those of its subfolders), less the EXCLUDE names (a program's
#   main), form the library.
function(orvante_library target folder)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(x ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${dir}/${x})
  endforeach()
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  set(stage ${ORVANTE_STAGE_DIR}/${target})
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage}/${folder})
  foreach(h ${headers})
    get_filename_component(name ${h} NAME)
    file(CREATE_LINK ${h} ${stage}/${folder}/${name} SYMBOLIC)
  endforeach()
  orvante_record_library(${target} ${ARG_DEPS})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${stage})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${stage})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The libraries made so far and what each links, for the layering checks.
function(orvante_record_library target)
  set_property(GLOBAL APPEND PROPERTY ORVANTE_LIBRARIES ${target})
  set_property(GLOBAL PROPERTY ORVANTE_DEPS_${target} ${ARGN})
endfunction()

# Every library a library links, directly or through others.
function(orvante_all_deps target out)
  get_property(direct GLOBAL PROPERTY ORVANTE_DEPS_${target})
  set(result "")
  foreach(d ${direct})
    list(APPEND result ${d})
    orvante_all_deps(${d} sub)
    list(APPEND result ${sub})
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()
