# The COM benchmark loads the test module and drives the stand-in player.
target_link_libraries(${name} PRIVATE wce_player wce_test_modules)
