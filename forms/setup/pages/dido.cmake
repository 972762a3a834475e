# The inputs and outputs page (index 2). Included from pages.cmake.
list(APPEND CONFIGDESK_PAGE_SOURCES pages/dido_page.cpp)
configdesk_page(2 configdesk::DidoPage forms/setup/pages/dido_page.h)
configdesk_page_test(dido)
