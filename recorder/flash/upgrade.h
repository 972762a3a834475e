// The firmware upgrade: image selection, release note, and the run of the progress dialog.
//
// The run checks the image's product against the disk module's model, saves the configuration
// into a private folder, checks the image's MD5 sum, burns and verifies it, has the kernel re-read
// the partition table and only then copies the configuration back: mounting the configuration
// partition before the re-read would use the partition table of the old contents.
//
// Contract: GUI thread only; the run happens inside the Start button's handler and keeps the
// dialog painted with main-loop iterations.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <string>

void ui_image_upgrade();

namespace flash {

inline constexpr char kReleaseNote[] = "/opt/qm/etc/kpl2/README";
inline constexpr char kSaveFolderTemplate[] = "/tmp/dvr-env.XXXXXX";

// True when the check file of an image names exactly that image (one line "<md5>  <name>" or
// "<md5> *<name>"), so md5sum -c checks the file that will be burned and nothing else.
bool md5FileNamesImage(const std::string& md5File, const std::string& imageName);

// The release note's text for the note dialog: at most kMaxNoteBytes bytes, with anything that is
// not UTF-8 replaced so the text view shows the rest. False when the file does not open.
inline constexpr std::size_t kMaxNoteBytes = 1 << 20;
bool readReleaseNote(const std::string& path, std::string& text);

}  // namespace flash
