# Runs check_includes.cmake on a small tree with one fault of each kind (and allowed includes
# beside them) and compares the faults it names with the expected list, so that the check is
# known to catch what it is there for.
cmake_minimum_required(VERSION 3.25)
set(expected
  "display/lcd.cpp includes <QWidget>"
  "display/lcd.cpp includes <unistd.h>"
  "display/lcd.cpp includes <sys/stat.h>"
  "display/lcd.cpp includes platform/vcl/internal/qt_side.h"
  "feed/mqtt_feed.cpp includes <poll.h>"
  "feed/mosquitto_on_demand.cpp includes <QString>"
  "tools/log/logger.cpp includes <QString>"
  "tools/view/recording.cpp includes <fcntl.h>"
  "platform/vcl/widgets.h includes <QString>"
  "platform/win32/thread.cpp includes platform/vcl/internal/qt_side.h"
  "tests/display/lcd_test.cpp includes platform/vcl/internal/qt_side.h")
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/broken_tree -P ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX MATCHALL "[^ \n]+ includes [^ :\n]+" found "${output}")
list(SORT found)
list(SORT expected)
if(result EQUAL 0 OR NOT found STREQUAL expected)
  list(JOIN expected "\n  " expected_text)
  list(JOIN found "\n  " found_text)
  message(FATAL_ERROR "check_includes.cmake on broken_tree: expected a failure naming\n  ${expected_text}\n"
    "it named\n  ${found_text}\nexit ${result}, output:\n${output}")
endif()
list(LENGTH found count)
message(STATUS "check_includes.cmake names each of the ${count} faults of broken_tree")
