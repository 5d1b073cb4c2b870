# Helpers shared by every folder of the tree.

include(Resources)

# project_add_test(<name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>])
# One GoogleTest program, run by CTest as one test. Each test case gets a fresh, empty
# device root (see platform/testing). The label "threads" also runs the program under
# ThreadSanitizer.
function(project_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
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
        LINK_DEPENDS ${script})
    target_link_options(${target} PRIVATE "LINKER:--version-script=${script}" "LINKER:--no-undefined")
    set_property(TARGET ${target} PROPERTY PROJECT_EXPORTS ${D_EXPORTS})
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
