// Test helper: puts a file name into a shown Qt file dialog's name box, as a user types it.
// QFileDialog::selectFile leaves the name box alone while it has the keyboard focus (the user may
// be typing there), and a shown dialog gets that focus when its window is activated, at a moment
// the platform chooses; a test answering through selectFile then loses the name now and then, and
// accepting the dialog only opens the folder. The caller accepts the dialog afterwards.
#pragma once

#include <QFileDialog>
#include <QLineEdit>
#include <QString>

namespace nvr::forms::testing {

inline void typeFileName(QFileDialog* dialog, const QString& path) {
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
        name->setText(path);
        return;
    }
    dialog->selectFile(path);
}

}  // namespace nvr::forms::testing
