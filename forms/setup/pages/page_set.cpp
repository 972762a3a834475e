// The pages registered in pages.cmake: the build writes their includes and constructions into
// configdesk_page_includes.inc and configdesk_page_makers.inc.
#include "forms/setup/configdesk_form.h"
#include "forms/setup/pages/config_page.h"
// clang-format off
#include "configdesk_page_includes.inc"
// clang-format on

namespace configdesk {

ConfigPages MakeConfigPages(TConfigDesk& form) {
    ConfigPages pages;
    (void)form;
#include "configdesk_page_makers.inc"
    return pages;
}

}  // namespace configdesk
