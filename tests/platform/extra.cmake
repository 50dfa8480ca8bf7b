# A Lua game played in the player against the scripted Android layer.
add_dependencies(${exe} qel-player)
add_test(NAME AndroidGameInPlayer COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/platform/run-android-game.sh ${CMAKE_BINARY_DIR})
set_tests_properties(AndroidGameInPlayer PROPERTIES PASS_REGULAR_EXPRESSION "android game: passed"
  FAIL_REGULAR_EXPRESSION "FAILED ")
