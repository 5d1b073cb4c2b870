# The media engine benchmark plays the sample songs.
target_compile_definitions(${name} PRIVATE QUILLORA_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples/device")
