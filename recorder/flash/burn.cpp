/*
 * Copies an image file onto a block target through the current host, then rereads both and
 * compares them byte for byte. A GTK wrapper drives the two steps from a progress bar. burnImage
 * and verifyImage each open the source with openSource and the target with openTarget, and move
 * data in kTransferBlock chunks. Both call the optional Progress callback before each chunk and
 * print their outcome on standard output. burn_dom runs the burn and then the verify, skips the
 * verify when the burn fails, and shows each step's status in labels found through the progress
 * bar.
 */
#include "recorder/flash/burn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "recorder/flash/host.h"
#include "recorder/flash/support.h"

namespace flash {

namespace {

// Reads until size bytes are in or the file ends; the count, or -1 on a read error.
ssize_t readFull(int fd, char* buffer, std::size_t size) {
    // Short reads are looped over, so a block is full except at end of file. An EINTR retries the
    // read instead of failing.
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Writes all of buffer; the count written before a failure otherwise.
std::size_t writeFull(int fd, const char* buffer, std::size_t size) {
    std::size_t put = 0;
    while (put < size) {
        const ssize_t n = ::write(fd, buffer + put, size - put);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as a failure, so the loop cannot spin without progress.
        if (n <= 0) break;
        put += static_cast<std::size_t>(n);
    }
    return put;
}

// Opens the source image and takes its size; false after the message is printed.
bool openSource(const std::string& src, UniqueFd& fd, std::uint64_t& size) {
    // O_CLOEXEC keeps the descriptor out of any program the process later spawns.
    fd.reset(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        std::printf("src file open failure: %s\n", src.c_str());
        return false;
    }
    struct stat st {};
    // Only regular files are accepted, because st_size supplies the length used for progress and
    // for the final size check.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::printf("src file is not a regular file: %s\n", src.c_str());
        return false;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool openTarget(const std::string& des, int flags, UniqueFd& fd) {
    // Any nonzero code from the host is printed along with the target path.
    const int err = currentHost().openBlock(des, flags, 0, fd);
    if (err != 0) {
        std::printf("des file open failure: %s (%d)\n", des.c_str(), err);
        return false;
    }
    return true;
}

void report(const Progress& progress, std::uint64_t done, std::uint64_t size) {
    // An empty size reports 0 rather than dividing by zero.
    if (progress) progress(size == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(size));
}

}  // namespace

bool burnImage(const std::string& src, const std::string& des, const Progress& progress) {
    UniqueFd in;
    UniqueFd out;
    std::uint64_t size = 0;
    if (!openSource(src, in, size) || !openTarget(des, O_RDWR, out)) return false;
    if (size == 0) {
        // An empty image would leave the disk module as it was while reporting success.
        std::printf("src file is empty: %s\n", src.c_str());
        return false;
    }
    std::vector<char> block(kTransferBlock);
    std::uint64_t written = 0;
    for (;;) {
        // The report comes before each read, so the pass that hits end of file reports 1.0 after a
        // full copy. An image of three blocks reports 0, 1/3, 2/3 and 1.
        report(progress, written, size);
        const ssize_t got = readFull(in.get(), block.data(), block.size());
        if (got < 0) {
            std::printf("size %d errno %d\n", -1, errno);
            return false;
        }
        if (got == 0) break;
        if (writeFull(out.get(), block.data(), static_cast<std::size_t>(got)) !=
            static_cast<std::size_t>(got)) {
            std::printf("bug: write size dif from read size\n");
            return false;
        }
        written += static_cast<std::uint64_t>(got);
        // Buffers are flushed after every block, and a flush error stops the burn at once.
        const int err = currentHost().flushBuffers(out.get());
        if (err != 0) {
            std::printf("ioctl error: %d\n", err);
            return false;
        }
    }
    // Comparing with the size taken at open catches a source that grew or shrank during the copy.
    if (written != size) {
        std::printf("src file changed while burning: %s\n", src.c_str());
        return false;
    }
    std::printf("burn ok\n");
    return true;
}

bool verifyImage(const std::string& src, const std::string& des, const Progress& progress) {
    UniqueFd in;
    UniqueFd target;
    std::uint64_t size = 0;
    // Requiring size > 0 makes an empty image fail here as it does in burnImage. If any open
    // fails, the loop is skipped and only the failure line prints.
    bool ok = openSource(src, in, size) && openTarget(des, O_RDONLY, target) && size > 0;
    std::vector<char> a(kTransferBlock);
    std::vector<char> b(kTransferBlock);
    std::uint64_t compared = 0;
    while (ok) {
        report(progress, compared, size);
        const ssize_t got = readFull(in.get(), a.data(), a.size());
        if (got < 0) {
            std::printf("read src error, code: %d\n", errno);
            ok = false;
            break;
        }
        if (got == 0) break;
        // The target read is limited to the count just read from the source, so only the image's
        // length is compared. A 10 MB image on a larger target checks just its first 10 MB.
        const ssize_t other = readFull(target.get(), b.data(), static_cast<std::size_t>(got));
        if (other < 0) {
            std::printf("read des error, code: %d\n", errno);
            ok = false;
        } else if (other != got) {
            std::printf("checksum...failure, read size is not consistent\n");
            std::printf("size_src: %ld size_des: %ld\n", static_cast<long>(got),
                        static_cast<long>(other));
            ok = false;
        } else if (std::memcmp(a.data(), b.data(), static_cast<std::size_t>(got)) != 0) {
            ok = false;
        } else {
            compared += static_cast<std::uint64_t>(got);
        }
    }
    std::printf(ok ? "checksum...ok\n" : "checksum...failure\n");
    return ok;
}

}  // namespace flash

namespace {

void startStep(GtkWidget* label) {
    gtk_label_set_text(GTK_LABEL(label), "execute...");
    gtk_widget_show(label);
}

void setResult(GtkWidget* label, bool ok) {
    gtk_label_set_text(GTK_LABEL(label), ok ? "ok" : "failure");
    gtk_widget_show(label);
}

}  // namespace

gboolean burn_dom(const char* src_path_file, const char* des_path_file, GtkWidget* progressbar) {
    // Null arguments return FALSE before any widget is touched.
    if (!src_path_file || !des_path_file || !progressbar) return FALSE;
    GtkProgressBar* bar = GTK_PROGRESS_BAR(progressbar);
    // The callback shows the fraction as a whole percent, so 0.456 becomes "46 %". It then runs
    // one non-blocking GTK main-loop iteration, so the window repaints during the blocking copy.
    const flash::Progress progress = [bar](double fraction) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f %%", fraction * 100);
        gtk_progress_bar_set_fraction(bar, fraction);
        gtk_progress_bar_set_text(bar, text);
        gtk_main_iteration_do(FALSE);
    };
    // lookup_widget finds the step label by name, starting from the progress bar.
    GtkWidget* burnLabel = lookup_widget(progressbar, "label_burn");
    startStep(burnLabel);
    // The bar is reset to 0 before each step, so the verify step starts from an empty bar even if
    // it fails before its first report.
    gtk_progress_bar_set_fraction(bar, 0);
    const bool burnt = flash::burnImage(src_path_file, des_path_file, progress);
    setResult(burnLabel, burnt);
    if (!burnt) return FALSE;
    GtkWidget* checkLabel = lookup_widget(progressbar, "label_checksum");
    startStep(checkLabel);
    gtk_progress_bar_set_fraction(bar, 0);
    const bool verified = flash::verifyImage(src_path_file, des_path_file, progress);
    setResult(checkLabel, verified);
    return verified ? TRUE : FALSE;
}
