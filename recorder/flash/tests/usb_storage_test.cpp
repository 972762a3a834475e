// The folder picker answered at once, while the chooser is still reading its folder: the dialog
// must not be destroyed under a chooser that attaches the folder's list afterwards.
#include "recorder/flash/usb_storage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "recorder/flash/folder_list_watch.h"
#include "recorder/flash/tests/fake_host.h"

namespace flash {
namespace {

namespace fs = std::filesystem;

gboolean setFlag(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return FALSE;
}

// Counts GTK's critical messages and warnings while it exists.
class GtkComplaints {
public:
    GtkComplaints()
        : gtk_(g_log_set_handler("Gtk", kLevels, count, &count_)),
          gobject_(g_log_set_handler("GLib-GObject", kLevels, count, &count_)) {}
    ~GtkComplaints() {
        g_log_remove_handler("Gtk", gtk_);
        g_log_remove_handler("GLib-GObject", gobject_);
    }
    GtkComplaints(const GtkComplaints&) = delete;
    GtkComplaints& operator=(const GtkComplaints&) = delete;
    int count() const { return count_; }

private:
    static constexpr GLogLevelFlags kLevels =
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING);
    static void count(const gchar* domain, GLogLevelFlags, const gchar* text, gpointer total) {
        ++*static_cast<int*>(total);
        ADD_FAILURE() << domain << ": " << text;
    }
    int count_ = 0;
    guint gtk_;
    guint gobject_;
};

// Answers the folder picker with OK as soon as its chooser has begun reading a folder, and then
// measures out the chooser's first step: GTK attaches a folder's list at the latest half a second
// after it began reading, so a timer started after that (at the chooser's notice) and running
// longer fires after it.
class FastAnswer {
public:
    FastAnswer()
        : signal_(g_signal_lookup("current-folder-changed", GTK_TYPE_FILE_CHOOSER)),
          hook_(g_signal_add_emission_hook(signal_, 0, onFolderChanged, this, nullptr)) {}
    ~FastAnswer() {
        g_signal_remove_emission_hook(signal_, hook_);
        if (timer_ && !firstStepOver_) g_source_remove(timer_);
    }
    FastAnswer(const FastAnswer&) = delete;
    FastAnswer& operator=(const FastAnswer&) = delete;

    bool answered() const { return timer_ != 0; }
    // Runs the main loop until the chooser's first step is certainly over.
    void waitPastFirstStep() {
        while (timer_ && !firstStepOver_) gtk_main_iteration_do(TRUE);
    }

private:
    static constexpr guint kFirstStepMs = 500 + 100;

    static gboolean onFolderChanged(GSignalInvocationHint*, guint, const GValue* params,
                                    gpointer self) {
        auto* answer = static_cast<FastAnswer*>(self);
        GObject* chooser = G_OBJECT(g_value_get_object(&params[0]));
        if (answer->timer_ || !GTK_IS_FILE_CHOOSER_WIDGET(chooser)) return TRUE;
        GtkWidget* dialog = gtk_widget_get_toplevel(GTK_WIDGET(chooser));
        answer->timer_ = g_timeout_add(kFirstStepMs, setFlag, &answer->firstStepOver_);
        // From the main loop: the picker waits for its answer there.
        g_idle_add_full(G_PRIORITY_HIGH, respondOk, g_object_ref(dialog), g_object_unref);
        return TRUE;
    }
    static gboolean respondOk(gpointer dialog) {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        return FALSE;
    }

    guint signal_;
    gulong hook_;
    guint timer_ = 0;
    bool firstStepOver_ = false;
};

// A folder of many entries whose parent's list of hidden names (which GLib reads when it is asked
// whether the folder is hidden) is a pipe nobody writes: the chooser's query about the folder,
// which keeps the chooser alive, waits on it until the test lets it go.
class SlowFolder {
public:
    explicit SlowFolder(const fs::path& parent)
        : folder_(parent / "usb"), pipe_(parent / ".hidden") {
        fs::create_directories(folder_);
        for (int i = 0; i < kEntries; ++i) writeAll(folder_ / ("entry" + std::to_string(i)), "x");
        mkfifo(pipe_.c_str(), 0600);
    }
    ~SlowFolder() { release(); }
    SlowFolder(const SlowFolder&) = delete;
    SlowFolder& operator=(const SlowFolder&) = delete;

    const fs::path& path() const { return folder_; }

    // Lets the pipe's reader go (a writer's open wakes a reader waiting to open it, its close
    // ends the read) and puts an empty file in its place for readers still to come. True when a
    // reader came: on a busy machine the chooser's query may still be on its way to the pipe.
    bool release() {
        if (released_) return false;
        released_ = true;
        const gint64 deadline = g_get_monotonic_time() + kReaderWaitS * G_USEC_PER_SEC;
        int writer = open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        while (writer < 0 && g_get_monotonic_time() < deadline) {
            g_usleep(10000);
            writer = open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        }
        const bool came = writer >= 0;
        const fs::path old = pipe_.parent_path() / "released-pipe";
        fs::rename(pipe_, old);
        writeAll(pipe_, "");
        // A reader that reached the pipe after the last look is let go too.
        const int fd = came ? writer : open(old.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) close(fd);
        return came;
    }

private:
    static constexpr int kEntries = 200;
    static constexpr gint64 kReaderWaitS = 30;
    fs::path folder_;
    fs::path pipe_;
    bool released_ = false;
};

TEST(FolderPickerTest, OkWhileTheFolderIsStillLoadingLeavesNoChooserBehindToCrash) {
    const fs::path dir = freshTestDir();
    ASSERT_FALSE(dir.empty());
    g_type_default_interface_unref(g_type_default_interface_ref(GTK_TYPE_FILE_CHOOSER));
    GtkComplaints complaints;
    // GLib keeps a folder's hidden names for some seconds: every round has a parent of its own,
    // also when the test is repeated.
    static int folders = 0;
    for (int round = 0; round < 8 && complaints.count() == 0; ++round) {
        SCOPED_TRACE(round);
        SlowFolder usb(dir / ("parent" + std::to_string(++folders)));
        FastAnswer answer;
        char chosen[4096] = "unset";
        EXPECT_TRUE(ui_dir_selector(usb.path().c_str(), chosen, sizeof chosen));
        EXPECT_EQ(chosen, usb.path().string());
        ASSERT_TRUE(answer.answered());
        answer.waitPastFirstStep();
        // The fault shows only while the chooser's query waits: check that it did.
        EXPECT_TRUE(usb.release());
    }
    EXPECT_EQ(complaints.count(), 0);
}

}  // namespace
}  // namespace flash
