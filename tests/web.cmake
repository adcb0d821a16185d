# The unit tests built for WebAssembly and run under Node (the emulator Emscripten's
# toolchain file names), from the source tree so that assets/dot.png is found. GoogleTest
# has no death tests there (no fork), so the tests that need one are reported skipped at
# that point (web_death_tests.h). Left out, each for a reason of the platform:
#  - the sort's shallow-stack test runs the sort on a thread of its own: no threads here;
#  - Node's file system cannot make a pipe (mkfifo makes a plain file);
#  - the program's directory is the virtual file system's root, not where the .js lies;
#  - a want of memory is made with an address-space limit on a forked child: neither here;
#  - FreeImage reports a damaged PNG by a C++ exception, which this build does not catch:
#    the program ends ("exiting due to exception") where the desktop says "Cannot decode";
#  - the team's and the shared tick's tests need threads, and /proc/self/task to count them:
#    test_threads keeps the refusal of more than one thread and the cut of the rows.
set(DOTS_WEB_TESTS_LEFT_OUT
  CloudSort.DescendingRangeKeepsTheStackShallow
  Files.NonRegularPathsAreRefusedWithoutBeingOpened
  Files.TheSheetIsLookedForHereThenBesideTheProgramThenInTheDataDirectory
  PixelBufferLoad.WantOfMemorySaysSo
  PixelBufferLoad.ImageDataBrokenByTextIsRefusedAsFreeImageRefusesIt
  Team.EveryMemberRunsEachJobOnceAndMeetsTheOthersAtTheBarrier
  Team.MakesItsThreadsOnceAndNoneForOneMember
  SceneThreads.OneThreadMakesNoneAndACountKeepsItsThreads
  SharedTick.EveryThreadCountGivesTheFrameOfOneThread
  SharedTick.StagesAreWallTimesWithinTheTick)
list(JOIN DOTS_WEB_TESTS_LEFT_OUT ":" DOTS_WEB_TESTS_LEFT_OUT)

function(dots_web_unit_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE dots_core GTest::gtest GTest::gtest_main)
  target_compile_options(${name} PRIVATE -include "${CMAKE_CURRENT_SOURCE_DIR}/web_death_tests.h")
  dots_web_node_program(${name})
  add_test(NAME web.${name} COMMAND ${name} --gtest_filter=-${DOTS_WEB_TESTS_LEFT_OUT}
           WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}")
  set_tests_properties(web.${name} PROPERTIES TIMEOUT 600 LABELS unit)
endfunction()

dots_web_unit_test(test_core ${core_test_sources})
dots_web_unit_test(test_first_use test_first_use.cpp)
# More than one thread refused there, and the cut of the rows.
dots_web_unit_test(test_threads test_threads.cpp)

# Each program's page without the sheet, for the browser test's error case (tools/web/test.sh):
# the same program, its page linked without the preloaded assets/dot.png.
foreach(program dots_fixed dots_float)
  add_executable(${program}_nosheet "${PROJECT_SOURCE_DIR}/app/main.cpp")
  target_compile_definitions(${program}_nosheet PRIVATE $<TARGET_PROPERTY:${program},COMPILE_DEFINITIONS>)
  target_link_libraries(${program}_nosheet PRIVATE dots_core)
  set_target_properties(${program}_nosheet PROPERTIES OUTPUT_NAME ${program})
  dots_web_page(${program}_nosheet NO_SHEET)
  set_target_properties(${program}_nosheet PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/nosheet")
endforeach()
