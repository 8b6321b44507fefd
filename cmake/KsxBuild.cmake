# SPDX-License-Identifier: Apache-2.0
# Shared compile settings for every target of the project.

# Log call sites pass __FILE__; map the source tree away so that binaries carry
# "./Controller/NetAddrProvider.cpp" rather than a path of the build machine.
set(KSX_PREFIX_MAP_FLAGS
    "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/src/=./"
    "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=./")

# Targets whose sources the brace rule covers (.clang-tidy); tests/ adds a
# test per source file once testing is on.
function(ksx_target_defaults target)
    get_target_property(dir ${target} SOURCE_DIR)
    if(dir MATCHES "^${CMAKE_SOURCE_DIR}/(src|lib|tools)(/|$)")
        set_property(GLOBAL APPEND PROPERTY KSX_BRACE_TARGETS ${target})
    endif()
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
        -Wcast-align -Wformat=2 -Wimplicit-fallthrough
        ${KSX_PREFIX_MAP_FLAGS})
    if(KSX_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
        # GCC 12 at -O2/-O3 warns about overlapping copies and uninitialised
        # reads inside libstdc++'s own string code once it is inlined into a
        # lambda or a loop (GCC bugs 105329, 105562): shown, not fatal.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
            target_compile_options(${target} PRIVATE -Wno-error=restrict -Wno-error=maybe-uninitialized)
        endif()
    endif()
endfunction()

# Links a subsystem library on its own, as a throwaway shared object that
# must resolve every symbol through the libraries the subsystem declares: a
# subsystem that calls into another without linking it fails the build here,
# whichever program would have happened to link both. (GCC only: clang's
# sanitizer runtimes leave shared objects with undefined symbols.)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(_ksxLinkCheckDefault ON)
else()
    set(_ksxLinkCheckDefault OFF)
endif()
option(KSX_LINK_CHECK "Link every subsystem library alone to prove its declared dependencies"
    ${_ksxLinkCheckDefault})
set(KSX_LINK_CHECK_SOURCE "${CMAKE_BINARY_DIR}/linkcheck/empty.cpp")
file(CONFIGURE OUTPUT "${KSX_LINK_CHECK_SOURCE}" CONTENT "// link check\n")

function(ksx_check_links target)
    if(NOT KSX_LINK_CHECK)
        return()
    endif()
    add_library(${target}_linkcheck SHARED ${KSX_LINK_CHECK_SOURCE})
    # The archive whole, ahead of everything, then linked as usual: two
    # libraries that use each other bring each other in again, which a
    # whole-archive link item would not allow.
    target_link_options(${target}_linkcheck PRIVATE -Wl,--no-undefined
        "LINKER:--whole-archive" "$<TARGET_FILE:${target}>" "LINKER:--no-whole-archive")
    target_link_libraries(${target}_linkcheck PRIVATE ${target})
    set_target_properties(${target}_linkcheck PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/linkcheck")
endfunction()

# Every library a target links, directly or through others (targets only).
function(ksx_link_closure out)
    set(seen "")
    set(todo ${ARGN})
    while(todo)
        list(POP_FRONT todo lib)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
        if(NOT TARGET "${lib}" OR lib IN_LIST seen)
            continue()
        endif()
        list(APPEND seen "${lib}")
        get_target_property(type ${lib} TYPE)
        get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
        if(deps)
            list(APPEND todo ${deps})
        endif()
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(deps ${lib} LINK_LIBRARIES)
            if(deps)
                list(APPEND todo ${deps})
            endif()
        endif()
    endwhile()
    set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# A GoogleTest executable per test file, linking the libraries under test
# (LIBS). The shared test main isolates every test run from the user's real
# state (reports, configuration, mirrors); a test that can reach the mirror
# catalogue, or that runs a program that can (MIRRORS), also gets the
# loopback guard, and one that links the log its log capture.
function(ksx_add_test name)
    cmake_parse_arguments(ARG "MIRRORS" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    ksx_target_defaults(${name})
    ksx_link_closure(closure ${ARG_LIBS})
    set(support ksx_test_support)
    if("ksxlog" IN_LIST closure)
        list(APPEND support ksx_test_log)
    endif()
    if(ARG_MIRRORS OR "ksxcontroller" IN_LIST closure)
        list(APPEND support ksx_test_netguard)
    endif()
    target_link_libraries(${name} PRIVATE ${support} ${ARG_LIBS})
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES TIMEOUT 120)
endfunction()

# A Google Benchmark program linking the libraries it measures (LIBS).
function(ksx_add_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    ksx_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# A libFuzzer target: fuzz/<name>.cpp defines LLVMFuzzerTestOneInput; seeds
# live in fuzz/corpus/<name>/. Only in the fuzz preset (clang).
function(ksx_add_fuzzer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    ksx_target_defaults(${name})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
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

# One test per source file of the brace targets: clang-tidy with the
# project's .clang-tidy (the brace rule), so that a landing that breaks it
# fails its tests. Skipped without clang-tidy and in sanitizer builds (the
# rule does not depend on them).
find_program(KSX_CLANG_TIDY NAMES clang-tidy clang-tidy-14)
# The brace rule reads the sources, whatever the build type: one build of
# the test command's several runs it (the plain Release build leaves it out).
option(KSX_BRACE_TESTS "A clang-tidy test per source file for the brace rule" ON)
function(ksx_add_brace_tests)
    if(NOT KSX_BRACE_TESTS OR NOT KSX_CLANG_TIDY OR CMAKE_CXX_FLAGS MATCHES "sanitize")
        return()
    endif()
    get_property(targets GLOBAL PROPERTY KSX_BRACE_TARGETS)
    set(done "")
    foreach(target IN LISTS targets)
        get_target_property(dir ${target} SOURCE_DIR)
        get_target_property(sources ${target} SOURCES)
        foreach(source IN LISTS sources)
            if(NOT source MATCHES "\\.cpp$" OR source MATCHES "^\\$<")
                continue()
            endif()
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE file)
            if(file IN_LIST done OR NOT file MATCHES "^${CMAKE_SOURCE_DIR}/(src|lib|tools)/")
                continue()
            endif()
            list(APPEND done ${file})
            file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${file})
            add_test(NAME braces:${rel}
                COMMAND ${KSX_CLANG_TIDY} -p ${CMAKE_BINARY_DIR} --quiet
                    --extra-arg=-Wno-unknown-warning-option ${file})
        endforeach()
    endforeach()
endfunction()
