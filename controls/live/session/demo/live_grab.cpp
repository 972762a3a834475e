// live-grab: plays channels of a recorder's live API for a while and writes each channel's
// latest picture as a JPEG file (channel 1 is ch01.jpg), then prints what it saw.
//
// usage: live-grab HOST:PORT OUTDIR [channels, default 16] [seconds, default 3]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/include/codecbase2/jpeg_save.h"
#include "controls/live/session/live_session.h"
#include "controls/live/session/tests/session_harness.h"

using namespace nvr::live;

// Monitors the first `channels` channels, pumps the session's window messages for `seconds`, then
// saves each playing channel's picture. It exits 0 only when every channel was saved.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: live-grab HOST:PORT OUTDIR [channels] [seconds]\n");
        return 2;
    }
    const std::string host = argv[1];
    const std::filesystem::path out = argv[2];
    // atoi gives 0 for text that is not a number, which the range check below rejects.
    const int channels = argc > 3 ? std::atoi(argv[3]) : kLiveChannels;
    const int seconds = argc > 4 ? std::atoi(argv[4]) : 3;
    if (channels < 1 || channels > kLiveChannels || seconds < 1) {
        std::fprintf(stderr, "live-grab: 1 to 16 channels, at least 1 second\n");
        return 2;
    }
    std::error_code error;
    // The error is only collected; a directory that cannot be made shows up as channels not saved.
    std::filesystem::create_directories(out, error);

    LiveSession session;
    testing::WindowThread window(session);
    for (int ch = 0; ch < channels; ++ch) session.setMonitor(ch, true);
    SessionSettings settings;
    settings.hostText = host;
    if (!session.start(settings)) {
        std::fprintf(stderr, "live-grab: the session thread could not start\n");
        return 1;
    }
    window.pumpFor(std::chrono::seconds(seconds));

    // The notices the window collected while pumping are printed as code and value.
    for (const auto& e : window.events())
        std::printf("session notice 0x%04lx %ld\n", static_cast<unsigned long>(e.code),
                    static_cast<long>(e.value));
    int saved = 0;
    // One buffer of 3 bytes a pixel is reused for every channel.
    std::vector<unsigned char> rows(kPictureWidth * kPictureHeight * 3);
    for (int ch = 0; ch < channels; ++ch) {
        ChannelView view = session.channel(ch);
        // Only a playing channel has a picture; any other prints its state and camera status
        // instead.
        if (view.state != kChannelPlaying) {
            std::printf("channel %d: no picture (state %d, camera status %d)\n", ch + 1, view.state,
                        view.cameraStatus);
            continue;
        }
        // The picture is BGR0 bottom-up; the JPEG writer takes BGR rows top-down.
        session.withPicture(ch, [&](HDC, const uint8_t* pixels) {
            for (int y = 0; y < kPictureHeight; ++y) {
                // Output row y reads source row kPictureHeight - 1 - y, 4 bytes a pixel, so y 0
                // takes the last source row, which is the top of the picture.
                const uint8_t* from = pixels + (kPictureHeight - 1 - y) * kPictureWidth * 4;
                unsigned char* to = rows.data() + y * kPictureWidth * 3;
                for (int x = 0; x < kPictureWidth; ++x) {
                    // The first three bytes of each pixel are copied in order and the fourth is
                    // dropped.
                    to[3 * x] = from[4 * x];
                    to[3 * x + 1] = from[4 * x + 1];
                    to[3 * x + 2] = from[4 * x + 2];
                }
            }
        });
        char name[16];
        // Channel index 0 becomes ch01.jpg; the 16-byte buffer holds any two-digit name.
        std::snprintf(name, sizeof(name), "ch%02d.jpg", ch + 1);
        std::string path = (out / name).string();
        if (QMSLib::JPEGSave_BGR24(path.c_str(), rows.data(), kPictureWidth, kPictureHeight)) {
            std::printf("channel %d: %s\n", ch + 1, path.c_str());
            ++saved;
        }
    }
    session.StopSession();
    std::printf("live-grab: %d of %d channels saved in %s\n", saved, channels, out.c_str());
    // A partial save exits 1, as does a session that could not start; bad arguments exit 2.
    return saved == channels ? 0 : 1;
}
