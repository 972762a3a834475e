// The stand-in recorder's recording files: the file list "/rmapi/qrw/listfile" (a FILELIST reply)
// and the file download "/lib/php/fun_getfile.php", over the same recordings as the playback API
// and the calendar.
//
// File list: GET "/rmapi/qrw/listfile?cam=CCC+ymd=YYMMDD+from=HH-MM-SS+to=HH-MM-SS" (the
// recorder's '+'-joined form; cameras 0-based, times in recorder time, UTC+8; "to" may be 24-MM-SS)
// answers 200 with "FILELIST#" and a line per file of the camera whose time overlaps the span:
// name ":" size ":" start ":" duration, each line ended by a bare LF. Size is the byte count the
// download serves; start is Unix seconds; duration is the file's length in seconds. A camera the
// archive lacks gives the header line alone; a request without cam or ymd is 400.
//
// Download: GET "/lib/php/fun_getfile.php?camno=N&year=YY&mon=MM&day=DD&filename=NAME" ('&'-joined;
// camno with or without leading zeros) answers 200 with the file's bytes, or 404 for a camera or
// name the archive does not hold. Each file is a KV3 recording of the camera's test picture that
// starts at the file's time (a short one: `videoSeconds` of video, not the whole minute), made
// the first time the file is listed or asked for and kept in a temporary folder the service owns
// and removes when the last route is gone.
//
// Faults (one at a time, `times` requests long, all when negative; download faults apply to
// "/lib/php/fun_getfile.php" only):
//   * Status: the download answers this status ("status:404", "status:401") with a short text;
//   * CutShort: the download announces the whole size, sends half and closes the connection;
//   * ShortLength: the download is a complete reply whose Content-Length (and body) is half the
//     listed size, so only a client that compares with the listed size notices;
//   * HostileNames: the file list also carries entries whose names would leave a client's folder
//     (separators, "..", an absolute path, control characters); the download serves any name
//     asked for with a small body, so a client that does not refuse them would write them.
// Handlers run on the server's pool threads; faults and the counters may be used from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/recorder/playback/playback_archive.h"
#include "tools/recorder/standin_recorder.h"

namespace standin {

struct FilesFault {
    enum class Kind { None, Status, CutShort, ShortLength, HostileNames };
    Kind kind = Kind::None;
    int status = 404;
    int times = -1;

    // "status:CODE", "cut", "short-length", "hostile-names", each optionally followed by
    // "#COUNT". False for text that does not parse.
    static bool parse(std::string_view text, FilesFault& out);
};

// The names the HostileNames fault adds to every list.
std::vector<std::string> hostileFileNames();

class FilesService {
public:
    // `videoSeconds`: the length of the video in each served recording.
    FilesService(StandinRecorder& recorder, std::shared_ptr<const PlaybackArchive> archive,
                 int videoSeconds = 1);
    ~FilesService();
    FilesService(const FilesService&) = delete;
    FilesService& operator=(const FilesService&) = delete;

    void setFault(const FilesFault& fault);
    void clearFault();
    // The bytes the download serves for a file of a camera (0-based), made when first asked for;
    // empty when the archive holds no such file or it cannot be made.
    std::string fileBytes(int camera, const std::string& name);
    int downloadCount() const;
    int listCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The module the standin-recorder program installs; the fault comes from STANDIN_FILES_FAULT.
void installFilesService(StandinRecorder& recorder, std::shared_ptr<const PlaybackArchive> archive);

}  // namespace standin
