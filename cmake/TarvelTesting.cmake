# tarvel_add_test(): one GoogleTest executable registered as one ctest test.
#
#   tarvel_add_test(<name> SOURCES <src...> [LIBS <lib...>] [LABELS <label...>]
#                   [ISOLATED] [NETNS] [QT] [NO_MAIN] [TIMEOUT <s>] [ENV <VAR=value...>])
#
# ISOLATED runs the test inside a private mount namespace with tmpfs over the product's fixed
#          folders (/opt, /run, /etc/init.d), so it may use the real paths without touching the
#          machine's. NETNS adds a private network namespace with loopback up. Both need root;
#          without it the test is reported as skipped.
# QT       runs the test on the offscreen platform (QT_QPA_PLATFORM=offscreen); the test names
#          the Qt libraries it needs in LIBS.
# NO_MAIN  leaves out GoogleTest's main, for tests that bring their own (a Qt application).
find_package(GTest REQUIRED)

set(TARVEL_RUN_ISOLATED ${PROJECT_SOURCE_DIR}/tools/run-isolated)

function(tarvel_add_test name)
  cmake_parse_arguments(T "ISOLATED;NETNS;QT;NO_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set(cmd $<TARGET_FILE:${name}>)
  if(T_NETNS)
    set(cmd ${TARVEL_RUN_ISOLATED} --net -- ${cmd})
  elseif(T_ISOLATED)
    set(cmd ${TARVEL_RUN_ISOLATED} -- ${cmd})
  endif()
  add_test(NAME ${name} COMMAND ${cmd})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env ${T_ENV})
  if(T_QT)
    list(APPEND env QT_QPA_PLATFORM=offscreen)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} SKIP_RETURN_CODE 77)
  if(env)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
