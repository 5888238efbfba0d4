# Common compile settings for every target of the project.
function(zel_target_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(ZEL_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(ZEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# zel_add_module(<name> [DEPS targets...] [EXCLUDE folders...])
# Builds the static library zel_<name> from every .cpp below src/<name>, except those below the
# EXCLUDE folders (which add their sources themselves where the build wants them).
function(zel_add_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(dir ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
  endforeach()
  if(sources)
    add_library(zel_${name} STATIC ${sources})
    target_include_directories(zel_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(zel_${name} PUBLIC ${ARG_DEPS})
    zel_target_settings(zel_${name})
  else()
    add_library(zel_${name} INTERFACE)
    target_include_directories(zel_${name} INTERFACE "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(zel_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# zel_add_test_dir(<module> [DEPS targets...])
# Builds the test executable test_<module> from every .cpp below tests/<module>.
function(zel_add_test_dir module)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${module}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(test_${module} ${sources})
  target_link_libraries(test_${module} PRIVATE ${ARG_DEPS} zel_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  zel_target_settings(test_${module})
  gtest_discover_tests(test_${module}
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
    PROPERTIES ENVIRONMENT "ZELVORA_ROOT=${CMAKE_SOURCE_DIR};SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;LP_NUM_THREADS=4"
    DISCOVERY_TIMEOUT 60)
endfunction()
