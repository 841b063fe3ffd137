# Each layer, test folder, benchmark and program is picked up from the tree, so adding a
# source file or a test folder needs no edit here.

# pagepop_layer(<target> <dir> [DEPS ...]): a static library of every .cpp under <dir>.
function(pagepop_layer name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(pagepop_${name} STATIC ${srcs})
  add_library(pagepop::${name} ALIAS pagepop_${name})
  target_include_directories(pagepop_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(pagepop_${name} PUBLIC ${ARG_DEPS} PRIVATE pagepop_warnings)
  set_target_properties(pagepop_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# pagepop_program(<name> <sources...> LIBS ...): an executable in build/bin.
function(pagepop_program name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} pagepop_warnings)
endfunction()

# pagepop_programs_in(<dir>): one program per folder of <dir>, named after the folder.
function(pagepop_programs_in dir)
  file(GLOB subdirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${dir}/*)
  foreach(sub ${subdirs})
    if(IS_DIRECTORY ${sub})
      get_filename_component(name ${sub} NAME)
      file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${sub}/*.cpp)
      if(srcs)
        pagepop_program(${name} ${srcs} LIBS pagepop::app)
      endif()
    endif()
  endforeach()
endfunction()
