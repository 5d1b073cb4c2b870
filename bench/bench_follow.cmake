# The follow benchmarks run the stand-in player as the proxy of the tests' MPRIS player, on a
# private session bus, with the built plug-in.
target_link_libraries(${name} PRIVATE wce_player)
target_compile_definitions(${name} PRIVATE QUILLORA_LIB_DIR="${CMAKE_BINARY_DIR}/lib"
    MPRIS_TEST_PLAYER="${PROJECT_SOURCE_DIR}/host/emu/tests/mpris_test_player.py")
add_dependencies(${name} Quillora)
