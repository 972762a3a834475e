// The tables compiled into the server: translation_pack wrote them, checked, into
// translation_tables.inc at build time.
#include <memory>
#include <mutex>
#include <vector>

#include "forms/setup/translation_table.h"

namespace configdesk {

namespace {

struct CompiledSource {
    const char* form;
    const char* json;
};

constexpr CompiledSource kSources[] = {
#include "translation_tables.inc"
};

}  // namespace

const TranslationTable* TranslationTable::compiled(std::string_view form) {
    static const std::vector<TranslationTable> tables = [] {
        std::vector<TranslationTable> parsed;
        for (const CompiledSource& source : kSources)
            if (auto table = TranslationTable::parse(source.json, nullptr))
                parsed.push_back(std::move(*table));
        return parsed;
    }();
    for (const TranslationTable& table : tables)
        if (table.form() == form) return &table;
    return nullptr;
}

}  // namespace configdesk
