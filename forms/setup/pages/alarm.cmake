# The alarm notice page (index 3) and its dialog. Included from pages.cmake.
list(APPEND CONFIGDESK_PAGE_SOURCES pages/alarm_notice_dialog.cpp pages/alarm_notice_page.cpp)
configdesk_page(3 configdesk::AlarmNoticePage forms/setup/pages/alarm_notice_page.h)
configdesk_page_test(alarm_notice)
