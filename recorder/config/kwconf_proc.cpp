// Recorder resource queries: language, PTZ and RAID lists, camera count, memory and limits.
#include "recorder/config/kwconf_proc.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "recorder/config/kwconf_internal.h"
#include "recorder/config/kwconf_util.h"

namespace {

using kwconf::copyText;
using kwconf::InputFile;
using kwconf::isElement;
using kwconf::Prop;

// Process-wide caches, filled by the first successful call and kept for the life of the process.
std::unique_ptr<LANGUAGE_LIST> g_language_list;
std::unique_ptr<PTZ_LIST> g_ptz_list;
// Each cache is released only by dvr_proc_cache_reset, so a change to its file goes unseen until
// then.
std::unique_ptr<RAID_LIST> g_raid_list;
int g_camera_count = 0;     // 0 = not yet known
int g_playback_limit = -1;  // -1 = not yet known

// The first child of the root named `name`, or nullptr.
xmlNodePtr firstListElement(xmlDocPtr doc, const char* name) {
    // Only direct children of the root are searched.
    return kwconf::childElement(xmlDocGetRootElement(doc), name);
}

// Reads one decimal number from a fixed file; false when the file is missing or holds none.
bool readNumberFile(const char* path, int& value) {
    // Only the first line is read, up to 63 characters. value is left untouched on every failure.
    InputFile file(kwconf::fixedPath(path));
    if (!file.f) return false;
    char line[64];
    if (!std::fgets(line, sizeof line, file.f)) return false;
    int parsed = 0;
    if (kwconf::parseIntList(line, &parsed, 1) != 1) return false;
    value = parsed;
    return true;
}

// The name list readers of PTZ and RAID files share their shape.
template <typename List, typename Item, int Max>
int readNameList(const char* filename, List* list, Item (&items)[Max], const char* listName) {
    // The list is zeroed first, so an unparseable file returns -1 with count 0. A file without the
    // list element returns 0, also with count 0.
    std::memset(list, 0, sizeof *list);
    kwconf::XmlDoc parsed(xmlParseFile(filename));
    if (!parsed) return -1;
    xmlNodePtr listNode = firstListElement(parsed.get(), listName);
    if (!listNode) return 0;
    // Reading stops at Max entries, and models without a name are skipped without using a slot.
    for (xmlNodePtr n = listNode->children; n && list->count < Max; n = n->next) {
        if (!isElement(n, "model")) continue;
        Prop name(n, "name");
        if (!name) continue;
        copyText(items[list->count].name, sizeof items[list->count].name, name.c_str());
        ++list->count;
    }
    return 0;
}

int dvr_proc_language_list_real_get(const char* filename, LANGUAGE_LIST* langlist) {
    if (!filename || !langlist) return -1;
    langlist->count = 0;
    kwconf::XmlDoc parsed(xmlParseFile(filename));
    if (!parsed) {
        // Keep one language so that the defaults and the check always have one to fall back to.
        std::memset(&langlist->lang[0], 0, sizeof langlist->lang[0]);
        copyText(langlist->lang[0].name, sizeof langlist->lang[0].name, "English");
        copyText(langlist->lang[0].code, sizeof langlist->lang[0].code, "eng");
        langlist->count = 1;
        return 0;
    }
    xmlNodePtr listNode = firstListElement(parsed.get(), "langlist");
    // A parsed file without a langlist element returns an empty list, without the English fallback
    // used for an unparseable file.
    if (!listNode) return 0;
    for (xmlNodePtr n = listNode->children; n && langlist->count < KWCONF_LANGUAGE_MAX;
         n = n->next) {
        if (!isElement(n, "language")) continue;
        Prop name(n, "name"), code(n, "code"), locale(n, "locale"), charset(n, "charset");
        // Only languages carrying all four attributes are kept.
        if (!name || !code || !locale || !charset) continue;
        LANGUAGE_ITEM& item = langlist->lang[langlist->count];
        copyText(item.name, sizeof item.name, name.c_str());
        copyText(item.code, sizeof item.code, code.c_str());
        copyText(item.locale, sizeof item.locale, locale.c_str());
        copyText(item.charset, sizeof item.charset, charset.c_str());
        ++langlist->count;
    }
    return 0;
}

int dvr_proc_ptz_list_real_get(const char* filename, PTZ_LIST* ptz_list) {
    if (!filename || !ptz_list) return -1;
    return readNameList(filename, ptz_list, ptz_list->ptz, "ptzlist");
}

int dvr_proc_raid_list_real_get(const char* filename, RAID_LIST* raid_list) {
    if (!filename || !raid_list) return -1;
    return readNameList(filename, raid_list, raid_list->raid, "raidlist");
}

template <typename List, typename Reader>
List* cachedList(std::unique_ptr<List>& cache, const char* fixedName, Reader reader) {
    // The reader's result is ignored, so a list is cached even when its file could not be read.
    // Only an allocation failure returns nullptr, and the next call tries again.
    if (!cache) {
        std::unique_ptr<List> list(new (std::nothrow) List{});
        if (!list) return nullptr;
        reader(kwconf::fixedPath(fixedName).c_str(), list.get());
        cache = std::move(list);
    }
    return cache.get();
}

}  // namespace

extern "C" LANGUAGE_LIST* dvr_proc_language_list_get(void) {
    return cachedList(g_language_list, KWCONF_LANGUAGE_FILE, dvr_proc_language_list_real_get);
}

extern "C" PTZ_LIST* dvr_proc_ptz_list_get(void) {
    return cachedList(g_ptz_list, KWCONF_PTZ_FILE, dvr_proc_ptz_list_real_get);
}

extern "C" RAID_LIST* dvr_proc_raid_list_get(void) {
    return cachedList(g_raid_list, KWCONF_RAID_FILE, dvr_proc_raid_list_real_get);
}

// These by-name variants read the given file on every call and never touch the caches.
extern "C" int dvr_proc_language_list_get_by_name(char* filename, LANGUAGE_LIST* langlist) {
    return dvr_proc_language_list_real_get(filename, langlist);
}

extern "C" int dvr_proc_ptz_list_get_by_name(char* filename, PTZ_LIST* ptz_list) {
    return dvr_proc_ptz_list_real_get(filename, ptz_list);
}

extern "C" int dvr_proc_raid_list_get_by_name(char* filename, RAID_LIST* raid_list) {
    return dvr_proc_raid_list_real_get(filename, raid_list);
}

extern "C" int dvr_proc_camera_count_get(void) {
    // Only a successfully read count is cached. A missing file returns 4 and an unreadable first
    // line returns 0, and both are retried on the next call.
    if (g_camera_count != 0) return g_camera_count;
    InputFile file(kwconf::fixedPath(KWCONF_MODEL_FILE));
    if (!file.f) return 4;
    char line[64];
    int count = 0;
    if (!std::fgets(line, sizeof line, file.f) || kwconf::parseIntList(line, &count, 1) != 1)
        return 0;
    g_camera_count = count;
    return count;
}

extern "C" int dvr_proc_memory_get(int* total_mem, int* free_mem) {
    InputFile file(kwconf::fixedPath(KWCONF_MEMINFO_FILE));
    if (!file.f) return -1;
    char line[512];
    // Scanning stops at the MemFree line, so MemTotal is seen only if it comes before it. An
    // output whose line is not found is left untouched, and the call still returns 0.
    while (std::fgets(line, sizeof line, file.f)) {
        if (std::strncmp(line, "MemTotal:", 9) == 0) {
            if (total_mem) {
                int v = 0;
                *total_mem = kwconf::parseIntList(line + 9, &v, 1) == 1 ? v : 0;
            }
        } else if (std::strncmp(line, "MemFree:", 8) == 0) {
            if (free_mem) {
                int v = 0;
                *free_mem = kwconf::parseIntList(line + 8, &v, 1) == 1 ? v : 0;
            }
            break;
        }
    }
    return 0;
}

extern "C" int dvr_proc_playback_max_play_count(void) {
    if (g_playback_limit != -1) return g_playback_limit;
    int count = 0;
    // A failure returns 1 without caching, so it is retried on the next call.
    if (!readNumberFile(KWCONF_PLAYBACK_COUNT_FILE, count)) return 1;
    int total = 0;
    if (dvr_proc_memory_get(&total, nullptr) != 0) return 1;
    int cameras = dvr_proc_camera_count_get();
    // For example, a file value of 16 with 8 cameras becomes 8 and is then raised to 9 below. With
    // 16 cameras and a total below 600000, it becomes 4.
    if (count > cameras) count = cameras;
    if (count > 11 && total < 600000) count = 4;
    if (count < 1 || count > 16) return 1;
    // The rise from 8 to 9 comes after the range check, so 9 is what gets cached.
    if (count == 8) count = 9;
    g_playback_limit = count;
    return count;
}

extern "C" int dvr_proc_remote_client_max_count_get(void) {
    int total = 0;
    if (dvr_proc_memory_get(&total, nullptr) != 0) return 0;
    int cameras = dvr_proc_camera_count_get();
    // A memory total of 256000 or less allows 8 clients with up to 4 cameras, 4 with up to 8
    // cameras and none beyond. Larger totals allow 16, except above 8 cameras, where a total up to
    // 512000 allows 4. For example, 16 cameras with a total of 400000 gives 4.
    if (cameras <= 4) return total <= 256000 ? 8 : 16;
    if (cameras <= 8) return total <= 256000 ? 4 : 16;
    if (total <= 256000) return 0;
    if (total <= 512000) return 4;
    return 16;
}

extern "C" int dvr_proc_cpu_time_usage_display(void) {
    struct rusage self {
    }, children{};
    if (getrusage(RUSAGE_SELF, &self) != 0 || getrusage(RUSAGE_CHILDREN, &children) != 0) return -1;
    auto seconds = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1000000.0; };
    // Both sums add the process's own time to that of its waited-for children, in seconds printed
    // to three decimals.
    double user = seconds(children.ru_utime) + seconds(self.ru_utime);
    double kernel = seconds(self.ru_stime) + seconds(children.ru_stime);
    std::fputs(
        kwconf::formatC("****** [User Time : %.3f, Kernel Time : %.3f] ******\n", user, kernel)
            .c_str(),
        stdout);
    return 0;
}

extern "C" void dvr_proc_cache_reset(void) {
    // Each value is restored to its "not yet known" state, so the next call of each query rereads
    // its file.
    g_language_list.reset();
    g_ptz_list.reset();
    g_raid_list.reset();
    g_camera_count = 0;
    g_playback_limit = -1;
}
