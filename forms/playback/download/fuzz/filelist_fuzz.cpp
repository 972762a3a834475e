// The FILELIST reply parser fed arbitrary bytes, then every entry's columns, local place and
// download request, as the download dialog builds them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "forms/playback/download/file_list.h"
#include "forms/playback/download/local_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view reply(reinterpret_cast<const char*>(data), size);
    auto list = nvr::download::parseFileList(reply);
    for (const auto& entry : list.entries) {
        if (entry.name.empty() || entry.name.find(':') != std::string_view::npos) __builtin_trap();
        (void)nvr::download::startColumn(entry);
        (void)nvr::download::endColumn(entry);
        (void)nvr::download::sizeColumn(entry);
        auto target = nvr::download::localTarget("/picked", "http://127.0.0.1:80", "Lobby", entry);
        if (target && target->file.parent_path() != target->cameraFolder) __builtin_trap();
        (void)nvr::download::downloadUrl("http://127.0.0.1:80", 3, entry, true);
    }
    return 0;
}
