// translation_pack OUT.inc TABLE.json...: merges the pages' part tables into their forms' tables,
// checks that every key of every table has a text in every language and writes the tables as C++
// initialisers ({"form", R"(json)"},) for the server. A table with a missing text, or a key given
// twice, stops the build: the faults go to standard error, exit status 1.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "forms/setup/translation_table.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: translation_pack OUT.inc TABLE.json...\n");
        return 2;
    }
    std::ostringstream out;
    int faults = 0;
    std::vector<std::string> sources;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "translation_pack: cannot read %s\n", argv[i]);
            return 1;
        }
        std::ostringstream text;
        text << in.rdbuf();
        sources.push_back(text.str());
    }
    std::vector<std::string> mergeFaults;
    const std::vector<std::string> tables =
        configdesk::mergeTranslationTables(sources, &mergeFaults);
    for (const std::string& fault : mergeFaults) {
        std::fprintf(stderr, "translation_pack: %s\n", fault.c_str());
        ++faults;
    }
    for (const std::string& json : tables) {
        for (const std::string& fault : configdesk::checkTranslationTable(json)) {
            std::fprintf(stderr, "translation_pack: %s\n", fault.c_str());
            ++faults;
        }
        if (json.find(")nvrjson\"") != std::string::npos) {
            std::fprintf(stderr, "translation_pack: a table holds the literal's end marker\n");
            ++faults;
        }
        std::string error;
        auto table = configdesk::TranslationTable::parse(json, &error);
        if (table) out << "{\"" << table->form() << "\", R\"nvrjson(" << json << ")nvrjson\"},\n";
    }
    if (faults) {
        std::fprintf(stderr, "translation_pack: %d missing or malformed texts\n", faults);
        return 1;
    }
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << out.str();
    return file.good() ? 0 : 1;
}
