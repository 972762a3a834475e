// ConfigPage: one page of the setup form. Each page is its own class in its own files under
// forms/setup/pages/, listed in pages.cmake with the page control's index it fills; the form
// creates it after its own controls and forwards the page's store and show routines to it.
//
// Contract: GUI thread. The page lives as long as the form and may keep references to it.
#pragma once

#include <array>
#include <memory>

class QWidget;

namespace configdesk {

class TConfigDesk;

class ConfigPage {
public:
    virtual ~ConfigPage() = default;
    // Fills the page from the configuration copy: when the page is entered from another page,
    // and when a load finishes while the page is current.
    virtual void Show() {}
    // Writes the page's controls into the configuration copy when the page is left or the form
    // saves. False: refused (the page told the user why); the page stays current.
    virtual bool Store() { return true; }
};

using ConfigPages = std::array<std::unique_ptr<ConfigPage>, 8>;

// Creates the pages listed in pages.cmake at their indexes (the others stay empty).
ConfigPages MakeConfigPages(TConfigDesk& form);

}  // namespace configdesk
