# Helpers shared by every folder of the tree.

include(Resources)

# The installed layout, relative to the prefix. The device modules and the platform library
# live in a private folder that the programs and the libraries find through their run paths.
set(PROJECT_INSTALL_BINDIR bin)
set(PROJECT_INSTALL_MODULEDIR lib/quillora)
set(PROJECT_INSTALL_INCLUDEDIR include/quillora)
set(PROJECT_INSTALL_DATADIR share/quillora)
set(PROJECT_INSTALL_CMAKEDIR lib/cmake)
set(PROJECT_INSTALL_PKGCONFIGDIR lib/pkgconfig)
set(PROJECT_INSTALL_MANDIR share/man)

# No installed file names the folders it was built in: debug information records paths
# relative to the source and build folders, and so does __FILE__ (assertion messages) in all
# but the test programs, which may find their fixtures beside their own source.
add_compile_options(
    -fdebug-prefix-map=${CMAKE_SOURCE_DIR}=. -fdebug-prefix-map=${CMAKE_BINARY_DIR}=.
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:PROJECT_TEST>>>:-fmacro-prefix-map=${CMAKE_SOURCE_DIR}=.>")

# The fuzzing build (clang only): every object of the tree carries libFuzzer's coverage
# counters and the address and undefined-behaviour checks, so the harnesses see into the
# product; only the harness programs link libFuzzer itself (fuzz/CMakeLists.txt).
option(FUZZ "Build libFuzzer programs over instrumented code (needs clang)" OFF)
if(FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "FUZZ=ON needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
    endif()
    if(SANITIZE AND NOT SANITIZE STREQUAL "address,undefined")
        message(FATAL_ERROR "FUZZ=ON builds with address,undefined, not SANITIZE=${SANITIZE}")
    endif()
    if(NOT SANITIZE)
        add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                            -fno-sanitize-recover=all)
        add_link_options(-fsanitize=address,undefined)
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# clang links the sanitizer runtimes into programs only, so a sanitized shared library has
# them undefined until it is loaded; GCC links the shared runtimes into libraries too.
if((SANITIZE OR FUZZ) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(PROJECT_LIBRARY_LINK_CHECK "")
else()
    set(PROJECT_LIBRARY_LINK_CHECK "LINKER:--no-undefined")
endif()

# project_add_test(<name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>])
# One GoogleTest program, run by CTest as one test. Each test case gets a fresh, empty
# device root (see platform/testing). The label "threads" also runs the program under
# ThreadSanitizer.
function(project_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    set_target_properties(${name} PROPERTIES PROJECT_TEST ON)
    target_link_libraries(${name} PRIVATE ${T_LIBS} wce_test_main GTest::gtest GTest::gmock)
    add_test(NAME ${name} COMMAND ${name})
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
    if("threads" IN_LIST T_LABELS)
        set_property(GLOBAL APPEND PROPERTY PROJECT_THREAD_TESTS ${name})
    endif()
    set_property(GLOBAL APPEND PROPERTY PROJECT_TESTS ${name})
endfunction()

# project_library_tests(<tests...>)
# Tests whose programs run GLib, GStreamer or SDL, which are not built for the sanitizers:
# the leak check takes what those libraries keep on purpose for what it is (seeing GLib's
# needs the slow, full unwind of every allocation's stack) and lists no suppressions used
# (tests read the programs' standard error), and the thread checker leaves alone what they
# hand between their own threads.
function(project_library_tests)
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT_MODIFICATION
        "LSAN_OPTIONS=string_append::suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan-libraries.supp:fast_unwind_on_malloc=0:print_suppressions=0"
        "TSAN_OPTIONS=string_append::suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan-libraries.supp")
endfunction()

# project_add_deliverable(<target> EXPORTS <file> SOURCES <files...>)
# A product library: hidden visibility, exactly the names of its exports file exported
# through a generated linker version script, a device-style file name ("<target>.dll").
# Its code is compiled once into <target>_objects, which the library and the unit tests
# (which reach hidden internals) both link.
function(project_add_deliverable target)
    cmake_parse_arguments(D "" "EXPORTS" "SOURCES" ${ARGN})
    add_library(${target}_objects OBJECT ${D_SOURCES})
    set_target_properties(${target}_objects PROPERTIES
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    add_library(${target} SHARED)
    target_link_libraries(${target} PRIVATE ${target}_objects)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    add_custom_command(
        OUTPUT ${script}
        COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/exports/exports.py version-script ${D_EXPORTS} ${script}
        DEPENDS ${D_EXPORTS} ${CMAKE_SOURCE_DIR}/tools/exports/exports.py
        COMMENT "Generating the version script of ${target}")
    add_custom_target(${target}_map DEPENDS ${script})
    add_dependencies(${target} ${target}_map)
    set_target_properties(${target} PROPERTIES
        PREFIX "" SUFFIX ".dll"
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
        BUILD_RPATH "$ORIGIN"
        INSTALL_RPATH "$ORIGIN"
        LINK_DEPENDS ${script})
    target_link_options(${target} PRIVATE "LINKER:--version-script=${script}"
                        ${PROJECT_LIBRARY_LINK_CHECK})
    set_property(TARGET ${target} PROPERTY PROJECT_EXPORTS ${D_EXPORTS})
    project_add_ordinals(${target} EXPORTS ${D_EXPORTS})
    install(TARGETS ${target} EXPORT ${target}Targets
        LIBRARY DESTINATION ${PROJECT_INSTALL_MODULEDIR}
        INCLUDES DESTINATION ${PROJECT_INSTALL_INCLUDEDIR})
endfunction()

# project_add_ordinals(<target> EXPORTS <file>)
# The module carries its exports file's entries as its ordinal table (entry n is ordinal n,
# from 1), which registers itself with the platform when the module loads, so that
# GetProcAddress(module, MAKEINTRESOURCE(n)) finds the export.
function(project_add_ordinals target)
    cmake_parse_arguments(O "" "EXPORTS" "" ${ARGN})
    get_filename_component(exports ${O_EXPORTS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_ordinals.cpp)
    add_custom_command(
        OUTPUT ${output}
        COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/exports/exports.py ordinals ${exports} ${output}
        DEPENDS ${exports} ${CMAKE_SOURCE_DIR}/tools/exports/exports.py
        COMMENT "Generating the ordinal table of ${target}")
    target_sources(${target} PRIVATE ${output})
endfunction()

# project_deliverable_uses(<target> <PUBLIC|PRIVATE> <items...>)
# Include folders and libraries for both the library and its object code.
function(project_deliverable_uses target)
    target_link_libraries(${target}_objects ${ARGN})
    target_link_libraries(${target} ${ARGN})
endfunction()

# project_add_export_test(<target> HEADER <public header>)
# Checks the library's dynamic symbol table against its exports file, and the exports
# file against the public header.
function(project_add_export_test target)
    cmake_parse_arguments(E "" "HEADER" "" ${ARGN})
    get_property(exports TARGET ${target} PROPERTY PROJECT_EXPORTS)
    add_test(NAME ${target}_exports
        COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/exports/exports.py check
                $<TARGET_FILE:${target}> ${exports} ${E_HEADER})
    set_property(GLOBAL APPEND PROPERTY PROJECT_TESTS ${target})
endfunction()

# Called once at the end of the top-level list file.
function(project_finish)
    get_property(thread_tests GLOBAL PROPERTY PROJECT_THREAD_TESTS)
    add_custom_target(thread_tests)
    if(thread_tests)
        add_dependencies(thread_tests ${thread_tests})
    endif()
endfunction()

# project_add_family(<library> <folder> <prefix>)
# A family folder of a product library: its *.cpp files join the library, and every
# tests/*.cpp is one test program <prefix>_<folder>_<stem> linked with the library's object
# code (so it reaches internals). A test
# file whose name ends in "_threads" is labelled "threads" (also run under ThreadSanitizer).
function(project_add_family library folder prefix)
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    target_sources(${library}_objects PRIVATE ${sources})
    file(GLOB tests CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
    if(NOT BUILD_TESTING)
        set(tests "")
    endif()
    foreach(test ${tests})
        get_filename_component(stem ${test} NAME_WE)
        set(name ${prefix}_${folder}_${stem})
        set(labels ${prefix} ${folder})
        if(stem MATCHES "_threads$")
            list(APPEND labels threads)
        endif()
        project_add_test(${name} SOURCES ${test} LIBS ${library}_objects LABELS ${labels})
        target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/platform/src ${dir})
    endforeach()
endfunction()
