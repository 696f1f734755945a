# wire_bench: the reference frames come from tests/wire; libtins (Debian
# libtins-dev) is the comparison and is linked here only.
if(TARGET wire_bench)
  target_include_directories(wire_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  pkg_check_modules(TINS IMPORTED_TARGET libtins)
  if(TINS_FOUND)
    target_link_libraries(wire_bench PRIVATE PkgConfig::TINS)
    target_compile_definitions(wire_bench PRIVATE ZORTA_HAVE_TINS=1)
  endif()
endif()
# engine_bench: the test protocol comes from tests/engine.
if(TARGET engine_bench)
  target_include_directories(engine_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
# dhcp_driver: the emulator's side of bench/run.sh (a program, not a benchmark).
add_executable(dhcp_driver ${CMAKE_CURRENT_SOURCE_DIR}/dhcpdriver.cpp)
target_link_libraries(dhcp_driver PRIVATE zorta_core zorta_wire zorta_platform zorta_utils)
# gui_bench: the DHCP monitor page over 10,000 users at interval 0 (a program, run under a display).
if(ZORTA_UI)
  add_executable(gui_bench ${CMAKE_CURRENT_SOURCE_DIR}/guibench.cpp)
  target_link_libraries(gui_bench PRIVATE zorta_ui zorta_uikit zorta_core zorta_wire zorta_platform zorta_utils
                        Qt5::Test)
  set_target_properties(gui_bench PROPERTIES AUTOMOC ON)
endif()
# hostile_ini: peak memory of reading a hostile project file (a program).
add_executable(hostile_ini ${CMAKE_CURRENT_SOURCE_DIR}/hostileini.cpp)
target_link_libraries(hostile_ini PRIVATE zorta_core zorta_wire zorta_platform zorta_utils)
# capture_bench: the capture page against tshark alone on one burst of 50,000 frames (a
# program, run under a display). Its live mode makes its namespaces with the lab's own
# helpers (tests/support, which need no test framework).
if(ZORTA_UI)
  add_executable(capture_bench ${CMAKE_CURRENT_SOURCE_DIR}/capturebench.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/netns.cpp ${PROJECT_SOURCE_DIR}/tests/support/labprocess.cpp)
  target_include_directories(capture_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(capture_bench PRIVATE zorta_ui zorta_uikit zorta_core zorta_wire zorta_platform zorta_utils
                        Qt5::Test)
endif()
# gui_bench's stall detector names the program's own frames from its exported symbols.
if(TARGET gui_bench)
  set_target_properties(gui_bench PROPERTIES ENABLE_EXPORTS ON)
endif()
