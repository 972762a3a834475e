# The rules of the alarm notice, inputs and outputs, system, network and audio pages (pure
# functions, built into the form) and their table test. Included from pages.cmake.
list(APPEND CONFIGDESK_PAGE_SOURCES
  pages/page_values.cpp pages/alarm_notice_rules.cpp pages/dido_rules.cpp
  pages/system_network_rules.cpp pages/audio_rules.cpp)
suite_add_test(configdesk_page_rules_test
  SOURCES pages/tests/page_rules_test.cpp
  LIBS configdesk_core)
