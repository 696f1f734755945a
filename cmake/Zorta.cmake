# zorta_library(<target> DIRS <dir>... [QT] [DEPS <lib>...])
# Builds one library from every .cpp (and, for Qt code, every .h for moc) in the
# given folders under src/. An empty folder gives an interface library so that
# dependants link before the code exists.
function(zorta_library target)
  cmake_parse_arguments(Z "QT" "" "DIRS;DEPS" ${ARGN})
  set(srcs)
  foreach(d ${Z_DIRS})
    file(GLOB found CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/src/${d}/*.cpp ${PROJECT_SOURCE_DIR}/src/${d}/*.c)
    list(APPEND srcs ${found})
    if(Z_QT)
      file(GLOB hdrs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${d}/*.h
           ${PROJECT_SOURCE_DIR}/src/${d}/*.ui)
      list(APPEND srcs ${hdrs})
    endif()
  endforeach()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${Z_DEPS})
    if(Z_QT)
      set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${Z_DEPS})
  endif()
endfunction()

# zorta_test(<target> LABEL unit|lab|ui|e2e [TIMEOUT s] SOURCES f... LIBS l... [ENV k=v])
# One GoogleTest executable; every test in it becomes a CTest test with the labels.
# An e2e test runs on an X server of its own (scripts/xvfb-exec.sh), not offscreen, so
# that real window-system events, focus and modal dialogs take part.
function(zorta_test target)
  cmake_parse_arguments(T "NO_MAIN" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_LABEL MATCHES "^(unit|lab|ui|e2e)$")
    message(FATAL_ERROR "zorta_test ${target}: LABEL must be unit, lab, ui or e2e")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest)
  if(NOT T_NO_MAIN)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE
    ZORTA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZORTA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(env ${T_ENV})
  if(T_LABEL STREQUAL "ui")
    list(APPEND env QT_QPA_PLATFORM=offscreen)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  elseif(T_LABEL STREQUAL "e2e")
    list(APPEND env QT_QPA_PLATFORM=xcb)
    set_target_properties(${target} PROPERTIES AUTOMOC ON
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/xvfb-exec.sh)
  endif()
  # Test discovery flattens lists in PROPERTIES: one label, one environment entry at most.
  set(props LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
  if(env)
    list(APPEND props ENVIRONMENT "${env}")
  endif()
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()
