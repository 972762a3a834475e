// MainFrame: the player's main window. It holds the video view and the player, the tool bar,
// the seek bar, the menus and accelerators, and turns every command into a call of the player,
// of the signature check, of the AVI conversion or of a dialog. The title shows the file and the
// play state.
//
// Contract: window thread only. The player's listeners run on the window thread (the engine
// posts them there); the dragging flag is atomic all the same, so a listener on any thread
// reads it safely. Dialogs go through ClipDialogs, which tests and the headless job replace.
#pragma once

#include <QMainWindow>
#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "player/clipviewer/clip_dialogs.h"
#include "player/clipviewer/clip_text.h"
#include "player/clipviewer/video_player.h"

class QAction;
class QSlider;
class QToolBar;

namespace nvr::clip {

class VideoView;

class MainFrame : public QMainWindow {
public:
    // Without dialogs the real ones are shown.
    explicit MainFrame(ClipDialogs* dialogs = nullptr);
    ~MainFrame() override;

    void LoadFile(const std::string& path);
    void PlayPause();
    void Play();
    void Pause();
    void Stop();
    void Close();
    void Backward();
    void Forward();
    void DecreaseRate();
    void IncreaseRate();
    int CaptureFrame(const std::string& path);
    void ConvertAVI();
    // Runs a command by its id, as the menus, keys and tool bar do (when it is enabled).
    void command(int id);

    // For tests and the headless job.
    QAction* action(int id) const;
    QSlider* seekBar() const { return seekBar_; }
    VideoPlayer* player() const { return player_.get(); }
    VideoView* view() const { return view_; }
    const std::string& path() const { return path_; }
    int playerState() const { return playerState_; }
    bool dragging() const { return dragging_.load(); }
    WindowStatus status() const;
    // Re-reads every command's enabled and checked state (also done before a menu opens).
    void updateCommands();

private:
    void buildActions();
    void buildMenus();
    void buildBars();
    QAction* addCommand(int id, const char* text, const QKeySequence& key = {});
    void retitle();
    // After a failed open: nothing is kept, and the message names the file.
    void openFailed(const std::string& path);
    void showMessage(const Message& message);
    bool mayWrite(const std::string& path);
    void openCommand();
    void captureCommand();
    void checkSignatureCommand();
    void imageEnhanceCommand();
    void setRate(int rate);
    void seekTo(int second);
    void onSeekAction(int action);

    static void onMediaOpened(void* self);
    static void onPosition(void* self, uint32_t low, uint32_t high, uint8_t seek);
    static void onState(void* self, int state);

    std::unique_ptr<ClipDialogs> ownDialogs_;
    ClipDialogs* dialogs_ = nullptr;
    VideoView* view_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QToolBar* rebar_ = nullptr;
    QSlider* seekBar_ = nullptr;
    std::unique_ptr<VideoPlayer> player_;
    std::map<int, QAction*> actions_;
    std::string path_;
    int playerState_ = kNoMedia;
    std::atomic<bool> dragging_{false};
};

}  // namespace nvr::clip
