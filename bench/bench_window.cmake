# The window benchmark opens the emulator's window (SDL2) and plays through the stand-in
# player, which loads the built plug-in library; the window's key handling reads the
# plug-in's settings, whose code the library does not export.
find_package(SDL2 REQUIRED)
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/host/emu/window_view.cpp
    ${CMAKE_SOURCE_DIR}/host/emu/keys.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/host/emu)
target_link_libraries(${name} PRIVATE Quillora_objects wce_player SDL2::SDL2)
target_compile_definitions(${name} PRIVATE QUILLORA_LIB_DIR="${CMAKE_BINARY_DIR}/lib")
add_dependencies(${name} Quillora)
