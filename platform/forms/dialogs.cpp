/*
 * Runs every common dialog through ask(), which hands the request to an installed test hook if
 * there is one, else shows a non-native Qt dialog on the GUI thread. The hook lives in a
 * mutex-guarded static; ask copies it out under the lock and calls it unlocked, so a hook may
 * itself call setDialogHook. The dialog classes build a request and turn the answer into their
 * results.
 */
#include "platform/forms/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QThread>
#include <mutex>
#include <vector>

namespace nvr::forms {
namespace {

std::mutex hookMutex;
DialogHook& hookSlot() {
    static DialogHook hook;
    return hook;
}

// Before a QApplication exists qApp is null, so every dialog without a hook is cancelled.
bool onGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

DialogAnswer ask(const DialogRequest& request) {
    DialogHook hook;
    {
        std::lock_guard lock(hookMutex);
        hook = hookSlot();
    }
    if (hook) return hook(request);
    if (!onGuiThread()) return {};
    const QString title = QString::fromStdString(request.title);
    const QString initial = QString::fromStdString(request.initial);
    // Qt's own dialogs: the same on every desktop, and they run on the offscreen platform.
    const auto options = QFileDialog::DontUseNativeDialog;
    QString chosen;
    switch (request.kind) {
        case DialogKind::save:
            chosen = QFileDialog::getSaveFileName(QApplication::activeWindow(), title, initial,
                                                  QString::fromStdString(qtFilter(request.filter)),
                                                  nullptr, options);
            break;
        case DialogKind::folder:
            chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, initial,
                                                       options | QFileDialog::ShowDirsOnly);
            break;
        case DialogKind::font: {
            QFont start;
            start.fromString(initial);
            bool ok = false;
            const QFont font = QFontDialog::getFont(&ok, start, QApplication::activeWindow(), title,
                                                    QFontDialog::DontUseNativeDialog);
            if (ok) chosen = font.toString();
            break;
        }
    }
    // Qt returns an empty string on cancel, and a refused font leaves chosen empty, so both give
    // ok false.
    if (chosen.isEmpty()) return {};
    return {true, chosen.toStdString()};
}

}  // namespace

DialogHook setDialogHook(DialogHook hook) {
    std::lock_guard lock(hookMutex);
    // The swap leaves the previous hook in the parameter, which is returned.
    std::swap(hookSlot(), hook);
    return hook;
}

// Pairs name and patterns: "Jpeg|*.jpg;*.jpeg|All|*.*" gives "Jpeg (*.jpg *.jpeg);;All (*.*)". A
// trailing name without patterns is dropped; an empty filter gives "".
std::string qtFilter(const std::string& filter) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= filter.size()) {
        const size_t bar = filter.find('|', start);
        parts.push_back(
            filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    std::string out;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (!out.empty()) out += ";;";
        std::string patterns = parts[i + 1];
        for (char& c : patterns)
            if (c == ';') c = ' ';
        out += parts[i] + " (" + patterns + ")";
    }
    return out;
}

// Only the part after the last slash is checked: "/tmp/a.b/photo" with "jpg" gives
// "/tmp/a.b/photo.jpg", while "photo.png" or a name ending in a slash stays as is.
std::string withDefaultExt(const std::string& name, const std::string& ext) {
    const size_t slash = name.find_last_of('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (ext.empty() || name.size() == base || name.find('.', base) != std::string::npos)
        return name;
    return name + "." + ext;
}

bool TSaveDialog::Execute() {
    const DialogAnswer answer = ask({DialogKind::save, Title, Filter, FileName});
    // An empty name is refused even when a hook answers ok.
    if (!answer.ok || answer.text.empty()) return false;
    FileName = withDefaultExt(answer.text, DefaultExt);
    return true;
}

bool TFontDialog::Execute() {
    const DialogAnswer answer = ask({DialogKind::font, "", "", Font.toString().toStdString()});
    if (!answer.ok) return false;
    QFont chosen;
    // A font text that does not parse leaves Font unchanged and reports no confirmation.
    if (!chosen.fromString(QString::fromStdString(answer.text))) return false;
    Font = chosen;
    return true;
}

std::string SelectDirectory(const std::string& title, const std::string& startFolder) {
    const DialogAnswer answer = ask({DialogKind::folder, title, "", startFolder});
    return answer.ok ? answer.text : std::string();
}

}  // namespace nvr::forms
