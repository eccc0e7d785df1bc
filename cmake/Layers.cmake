# tovra_concern_dirs(out parent): the concern folders under parent (every subfolder but the
# platform ones, host/ and windows/), so a new concern folder joins its layer without a CMake edit.
function(tovra_concern_dirs out parent)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${parent}/*)
  set(dirs)
  foreach(child IN LISTS children)
    get_filename_component(leaf ${child} NAME)
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${child} AND NOT leaf STREQUAL "host" AND NOT leaf STREQUAL "windows")
      list(APPEND dirs ${child})
    endif()
  endforeach()
  list(SORT dirs)
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

# tovra_unity(target source...): compiles the sources in batches of up to eight files of one folder
# (a unity build). Parsing the same headers over and over was most of the build's time; a batch
# parses them once. Only files of one folder share a batch, so a helper in an unnamed namespace may
# reuse a name that a file of another folder uses; within a folder such names must differ.
option(TOVRA_UNITY "Compile each folder's sources in batches of up to eight files" ON)
function(tovra_unity target)
  if(NOT TOVRA_UNITY)
    return()
  endif()
  set(batch 0)
  set(count 0)
  set(folder "")
  foreach(source IN LISTS ARGN)
    get_filename_component(dir ${source} DIRECTORY)
    if(NOT dir STREQUAL folder OR count EQUAL 8)
      math(EXPR batch "${batch} + 1")
      set(count 0)
      set(folder ${dir})
    endif()
    math(EXPR count "${count} + 1")
    set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP batch${batch})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A test fixture in an unnamed namespace is fine in its own file; GCC only warns because the
  # batch includes that file.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# tovra_test_code(target): the tests' own code in the cross build compiles at -Og. The product
# libraries they link keep the release optimization; the test code's does not change what it
# checks, and at -O3 it took a third more compile time than at -Og. At -Og g++ 12 takes
# std::stop_source's construction for a read of an uninitialized value, wrongly.
function(tovra_test_code target)
  if(WIN32)
    target_compile_options(${target} PRIVATE -Og -Wno-maybe-uninitialized)
  endif()
endfunction()

# tovra_layer(name dir... [DEPS lib...]): a static library of every .cpp in the given folders.
# A folder without sources yet gives an interface library, so later layers can link it already.
function(tovra_layer name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_UNPARSED_ARGUMENTS)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} tovra_warnings tovra_platform)
    tovra_unity(${name} ${sources})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} tovra_platform)
  endif()
endfunction()

# tovra_test_exe(name dir... [LIBS lib...]): one GoogleTest executable of every .cpp in the folders.
# On the host each test is its own CTest entry; in the cross build each executable is one entry run
# under Wine (discovery would start Wine once more per executable).
function(tovra_test_exe name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_UNPARSED_ARGUMENTS)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*Tests.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tovra_test_support tovra_gtest tovra_warnings)
  tovra_unity(${name} ${sources})
  tovra_test_code(${name})
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  else()
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
