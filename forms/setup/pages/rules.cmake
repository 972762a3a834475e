# The rules of the alarm notice, inputs and outputs, system, network and audio pages (pure
# functions, built into the form) and their table test. Included from pages.cmake.
list(APPEND CONFIGDESK_PAGE_SOURCES pages/page_widgets.cpp
  pages/page_values.cpp pages/alarm_notice_rules.cpp pages/dido_rules.cpp
  pages/system_network_rules.cpp pages/audio_rules.cpp)
suite_add_test(configdesk_page_rules_test
  SOURCES pages/tests/page_rules_test.cpp
  LIBS configdesk_core)

# A page's end-to-end test against the stand-in recorder: pages/tests/<page>_page_test.cpp, built
# into the form's integration test program (CMakeLists.txt).
macro(configdesk_page_test page)
  list(APPEND CONFIGDESK_PAGE_TESTS pages/tests/${page}_page_test.cpp)
endmacro()

# The audio page: its configuration access and the page, created at index 6.
list(APPEND CONFIGDESK_PAGE_SOURCES pages/config_access.cpp pages/audio_page.cpp)
configdesk_page(6 configdesk::AudioPage forms/setup/pages/audio_page.h)
configdesk_page_test(audio)

# The system page, created at index 4.
list(APPEND CONFIGDESK_PAGE_SOURCES pages/system_page.cpp)
configdesk_page(4 configdesk::SystemPage forms/setup/pages/system_page.h)
configdesk_page_test(system)

# The network page, created at index 5.
list(APPEND CONFIGDESK_PAGE_SOURCES pages/network_page.cpp)
configdesk_page(5 configdesk::NetworkPage forms/setup/pages/network_page.h)
configdesk_page_test(network)
