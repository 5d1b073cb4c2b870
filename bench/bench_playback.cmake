# The play-run benchmark drives the stand-in player, which loads the built plug-in library.
target_link_libraries(${name} PRIVATE wce_player)
target_compile_definitions(${name} PRIVATE QUILLORA_LIB_DIR="${CMAKE_BINARY_DIR}/lib")
add_dependencies(${name} Quillora)
