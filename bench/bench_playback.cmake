# The play-run benchmarks drive the stand-in player, which loads the built plug-in library
# and plays the sample songs.
target_link_libraries(${name} PRIVATE wce_player)
target_compile_definitions(${name} PRIVATE QUILLORA_LIB_DIR="${CMAKE_BINARY_DIR}/lib"
    QUILLORA_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples/device")
add_dependencies(${name} Quillora)
