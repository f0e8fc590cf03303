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
    # The headers are listed too, so a Q_OBJECT header is given to moc the
    # build it first appears in, without a fresh configure.
    add_library(${target} STATIC ${sources} ${headers})
    target_include_directories(${target} PUBLIC ${stage})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${stage})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# orvante_precompile(<target> <headers>... | REUSE_FROM <target>)
#   The precompiled header of a library's or a program's own sources, when
#   ORVANTE_PCH is on: the headers (<vector>, or [["orvante/node/MNode.h"]]
#   for one of the project's, found through the staged include roots like any
#   include, so a header of a library that is not linked cannot be named), or
#   the precompiled header of a target this one links and is compiled with
#   the same flags and definitions as. It is private: what a library exports
#   is its headers, and a user of them must include what it uses itself.
function(orvante_precompile target)
  if(NOT ORVANTE_PCH OR NOT ARGN)
    return()
  endif()
  list(GET ARGN 0 first)
  if(first STREQUAL "REUSE_FROM")
    list(GET ARGN 1 from)
    target_precompile_headers(${target} REUSE_FROM ${from})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
  # GCC 12 does not keep the `#pragma GCC diagnostic` settings of a header in
  # its precompiled form, and <string> (bits/char_traits.h) turns off with
  # them the false overflow and bounds warnings of inlined string copies:
  # with a precompiled header the optimised builds report about a hundred of
  # them, all in the standard headers, and none without one or at -O1. They
  # are turned off for these sources in the optimised builds only; the
  # sanitizer build (Debug, as in CI) and any build with ORVANTE_PCH=OFF keep
  # them on for our code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(
      ${target}
      PRIVATE
        "$<$<NOT:$<CONFIG:Debug>>:-Wno-stringop-overflow;-Wno-stringop-overread;-Wno-array-bounds>")
  endif()
endfunction()

# Nine sources in ten of the engine include the node core, directly or
# through their folder's headers: it is precompiled once, with the standard
# headers the engine uses most, for the node library, and the other engine
# libraries (compiled with the same flags) reuse it. Nine copies of the same
# 80 MB header took longer to make and filled the build tree.
set(ORVANTE_NODE_PCH <algorithm> <cmath> <cstdint> <cstdlib> <memory> <string> <vector>
                     [["orvante/node/MNode.h"]])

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
