# Each layer, test folder, benchmark and program is picked up from the tree, so adding a
# source file or a test folder needs no edit here.

# pagepop_layer(<name> <dir> [INCLUDE <path>] [EXCLUDE <dir>...] [DEPS ...]): a static
# library of every .cpp under <dir>. Its public include root holds only <dir>, linked in as
# <path> (default: the folder's name), so "engine/core/Log.hpp" reads the same everywhere
# while a layer sees no header of a layer it does not link.
function(pagepop_layer name dir)
  cmake_parse_arguments(ARG "" "INCLUDE" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${ex}/")
  endforeach()
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  if(NOT ARG_INCLUDE)
    get_filename_component(ARG_INCLUDE ${dir} NAME)
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  get_filename_component(link_parent ${root}/${ARG_INCLUDE} DIRECTORY)
  file(MAKE_DIRECTORY ${link_parent})
  file(CREATE_LINK ${dir} ${root}/${ARG_INCLUDE} SYMBOLIC)
  add_library(pagepop_${name} STATIC ${srcs})
  add_library(pagepop::${name} ALIAS pagepop_${name})
  target_include_directories(pagepop_${name} PUBLIC ${root})
  target_link_libraries(pagepop_${name} PUBLIC ${ARG_DEPS} PRIVATE pagepop_warnings)
  set_target_properties(pagepop_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# pagepop_program(<name> <sources...> LIBS ...): an executable in build/bin.
function(pagepop_program name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} pagepop_warnings)
endfunction()

# pagepop_programs_in(<dir> LIBS ...): one program per folder of <dir>, named after the folder.
function(pagepop_programs_in dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB subdirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${dir}/*)
  foreach(sub ${subdirs})
    if(IS_DIRECTORY ${sub})
      get_filename_component(name ${sub} NAME)
      file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${sub}/*.cpp)
      if(srcs)
        pagepop_program(${name} ${srcs} LIBS ${ARG_LIBS})
      endif()
    endif()
  endforeach()
endfunction()
