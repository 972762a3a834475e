// The live wall's snapshot dialog ("Snapshot"): shows the still picture held by a device context
// and asks where to save it as a JPEG file (the common save dialog: "Image Files (*.jpg)", the
// extension jpg added to a name without one, overwriting asked first). Buttons are named "1"
// (Save) and "2" (Cancel), the picture frame "223", so that tests find them.
//
// Contract: GUI thread; modal. The dialog only reads the picture.
#pragma once

#include <memory>
#include <string>

#include "platform/window/window_types.h"

class QDialog;

namespace livewall {

class CSnapshotDlg {
public:
    explicit CSnapshotDlg(HDC picture);
    ~CSnapshotDlg();
    // IDOK with fileName() set, or IDCANCEL.
    int DoModal();
    const std::string& fileName() const { return fileName_; }

private:
    HDC picture_;
    std::string fileName_;
    std::unique_ptr<QDialog> dialog_;
};

}  // namespace livewall
