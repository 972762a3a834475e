// Fuzz target: the stand-in recorder's parsers of request bytes. The input's first line is a
// content type and the rest a multipart body for parseFormData; the whole input is also read as
// the recorder's query form and as a request target.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/recorder/standin_recorder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto newline = text.find('\n');
    std::string_view type = text.substr(0, newline);
    std::string_view body = newline == std::string_view::npos ? "" : text.substr(newline + 1);
    for (const auto& [name, value] : standin::parseFormData(type, body)) {
        // Every field is a piece of the body.
        if (body.find(value) == std::string_view::npos || body.find(name) == std::string_view::npos)
            std::abort();
    }
    standin::QueryForm form(text);
    for (const auto& [name, value] : form.fields()) {
        if (!form.has(name)) std::abort();
        form.getInt(name, 0);
    }
    standin::QueryForm target(standin::QueryForm::rawQueryOf(text));
    (void)target.get("config");
    return 0;
}
