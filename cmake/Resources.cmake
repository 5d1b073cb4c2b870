# Resources compiled into a module.
#
# project_add_resources(<target> FILE <description>)
# The description is a text file, one item a line ("#" starts a comment line):
#   STRING <id> "text"        an entry of the string table (UTF-8; \" \\ \n \t \r escapes)
#   <TYPE> <name> <file>      a binary item: the file's bytes (path relative to the description)
# TYPE is RCDATA, a number, or a type name such as REGISTRY; name is a number or a word. The
# items become a generated source of <target> whose table registers itself with the platform
# when the module loads, so that FindResourceW and LoadStringW find it through the module's
# handle.
set(PROJECT_RESOURCES_TOOL ${CMAKE_CURRENT_LIST_DIR}/resources.py)

function(project_add_resources target)
    cmake_parse_arguments(R "" "FILE" "" ${ARGN})
    get_filename_component(input ${R_FILE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
    execute_process(
        COMMAND python3 ${PROJECT_RESOURCES_TOOL} files ${input}
        OUTPUT_VARIABLE files OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE status ERROR_VARIABLE problem)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Resources of ${target}: ${problem}")
    endif()
    string(REPLACE "\n" ";" files "${files}")
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
    add_custom_command(
        OUTPUT ${output}
        COMMAND python3 ${PROJECT_RESOURCES_TOOL} generate ${input} ${output}
        DEPENDS ${input} ${files} ${PROJECT_RESOURCES_TOOL}
        COMMENT "Generating the resources of ${target}")
    target_sources(${target} PRIVATE ${output})
endfunction()
