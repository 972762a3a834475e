# The setup form's pages. A page is a class derived from ConfigPage (pages/config_page.h) in its
# own files, constructed as Class(TConfigDesk& form, QWidget* sheet). Register it with
#   configdesk_page(<index> <Class> <header from the repository root>)
# where index is its place in the page control: 0 record, 1 users, 2 inputs and outputs,
# 3 alarm notices, 4 system, 5 network, 6 audio. Add its sources (and its dialogs') to
# CONFIGDESK_PAGE_SOURCES. Its texts go into tables/page_<name>.json with "form": "configdesk"
# (only the sections it needs: captions, hints, items, strings); the build merges every
# tables/page_*.json into the form's table and refuses a key given twice.
list(APPEND CONFIGDESK_PAGE_SOURCES pages/page_set.cpp)
configdesk_page(0 RecordPage forms/setup/pages/record_page.h)
configdesk_page(1 UsersPage forms/setup/pages/users_page.h)
list(APPEND CONFIGDESK_PAGE_SOURCES pages/user_access.cpp pages/rights_grid.cpp pages/expiry_day_box.cpp
  pages/users_page.cpp pages/user_dialog.cpp pages/record_rules.cpp pages/record_page.cpp
  pages/copy_camera.cpp pages/grid_editors.cpp)
include(${CMAKE_CURRENT_LIST_DIR}/rules.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/alarm.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/dido.cmake)
