/*
 * Chooses the settings the flows read: the innermost live ScopedSettings, otherwise defaults built
 * on first use.
 */
#include "recorder/flash/settings.h"

namespace flash {

namespace {

const ToolSettings* g_installed = nullptr;

}  // namespace

const ToolSettings& toolSettings() {
    static const ToolSettings defaults;
    return g_installed ? *g_installed : defaults;
}

ScopedSettings::ScopedSettings(const ToolSettings& settings)
    : previous_(g_installed), settings_(settings) {
    // settings_ is a copy; scopes must end in reverse order.
    g_installed = &settings_;
}

ScopedSettings::~ScopedSettings() { g_installed = previous_; }

}  // namespace flash
