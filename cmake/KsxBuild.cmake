# Shared compile settings for every target of the project.

# Log call sites pass __FILE__; map the source tree away so that binaries carry
# "./Controller/NetAddrProvider.cpp" rather than a path of the build machine.
set(KSX_PREFIX_MAP_FLAGS
    "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/src/=./"
    "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=./")

function(ksx_target_defaults target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
        -Wcast-align -Wformat=2 -Wimplicit-fallthrough
        ${KSX_PREFIX_MAP_FLAGS})
    if(KSX_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# A GoogleTest executable per test file; the shared test main isolates every
# test run from the user's real state (reports, configuration, mirrors).
function(ksx_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    ksx_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ksx_test_support ${ARG_LIBS})
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES TIMEOUT 120)
endfunction()

function(ksx_add_bench name)
    add_executable(${name} ${ARGN})
    ksx_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ksxcore benchmark::benchmark)
endfunction()

# A libFuzzer target: fuzz/<name>.cpp defines LLVMFuzzerTestOneInput; seeds
# live in fuzz/corpus/<name>/. Only in the fuzz preset (clang).
function(ksx_add_fuzzer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    ksx_target_defaults(${name})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ksxcore ${ARG_LIBS})
endfunction()

# The sample skin (layout and images) beside the binaries, once per build,
# for the tests and the benchmarks that draw it.
function(ksx_copy_skin_fixtures)
    get_property(done GLOBAL PROPERTY KSX_SKIN_FIXTURES_COPIED)
    if(done)
        return()
    endif()
    set_property(GLOBAL PROPERTY KSX_SKIN_FIXTURES_COPIED TRUE)
    file(GLOB files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fixtures/skin/*)
    foreach(f ${files})
        get_filename_component(n ${f} NAME)
        configure_file(${f} ${CMAKE_BINARY_DIR}/bin/fixtures/skin/${n} COPYONLY)
    endforeach()
endfunction()
