// Writing a firmware image onto the disk module and reading it back.
//
// The image goes over in 32768-byte blocks; the target's buffers are flushed after every block
// (before the next block is read and before the progress moves on), and verification reads both
// sides in the same block size. The target is opened through the host seam without following a
// link and is never created: a device that is missing fails the burn instead of filling a new
// file in its place.
//
// Contract: GUI thread only; progress is reported with the fraction done before every block.
// Diagnostic lines go to standard output.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <string>

namespace flash {

inline constexpr std::size_t kTransferBlock = 32768;

using Progress = std::function<void(double fraction)>;

// True when every byte of src was written to des and flushed. An empty source fails.
bool burnImage(const std::string& src, const std::string& des, const Progress& progress);
// True when des starts with exactly the bytes of src.
bool verifyImage(const std::string& src, const std::string& des, const Progress& progress);

}  // namespace flash

// Burns and verifies, showing the progress on progressbar and the results on the labels
// "label_burn" and "label_checksum" of its dialog; TRUE when written and verified.
gboolean burn_dom(const char* src_path_file, const char* des_path_file, GtkWidget* progressbar);
