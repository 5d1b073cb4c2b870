# The import benchmark drives the emulator's `reg import`, which lives in its sources.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/host/emu/util.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/host/emu)
