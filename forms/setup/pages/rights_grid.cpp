/*
 * Builds and lays out a user-rights grid: one row panel per camera with a number, a name label and
 * three check boxes, under a camera header and three clickable right headers. Build creates the
 * widgets and must run first, since every other method addresses the arrays it fills. layOut sizes
 * the camera column to the widest name and places everything; it runs again after ShowCameras
 * renames the rows and after a font change of the first name label. Text and Set carry each column
 * as one character per camera.
 */
#include "forms/setup/pages/rights_grid.h"

#include <QEvent>
#include <QLineEdit>
#include <algorithm>
#include <functional>

#include "forms/setup/input_filters.h"
#include "forms/setup/text_fit.h"
#include "platform/forms/std_controls.h"

namespace configdesk {

namespace {

// The grid's columns: the camera names, then the three rights, each as wide as its header's
// longest word in any language (a header wraps between words). The camera column widens to the
// longest name shown.
constexpr int kCameraColumn = 104;
// Each rights column is 88 pixels wide. Its header is 2 pixels narrower and its check box sits
// near the middle.
constexpr int kRightsColumn = 88;
constexpr int kNameLeft = 24;  // the name label's left edge in its row, after the number

// Runs an action on each event of one type sent to the object it watches.
class OnEvent : public QObject {
public:
    // Parenting to the watched object means the filter is deleted along with it.
    OnEvent(QObject* watched, QEvent::Type type, std::function<void()> action)
        : QObject(watched), type_(type), action_(std::move(action)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == type_) action_();
        // The base filter returns false, so the event still reaches the watched object; the action
        // only observes it.
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type type_;
    std::function<void()> action_;
};

}  // namespace

QLineEdit* MakeAccountEdit(QWidget* parent, const char* name, int x, int y, InputFilter filter,
                           bool password) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setGeometry(x, y, 150, 21);
    box->setMaxLength(20);
    bindFilter(box, filter);
    // Lower-cases what the user types. setText does not emit textEdited, so the rewrite does not
    // trigger itself again.
    QObject::connect(box, &QLineEdit::textEdited, box, [box](const QString& text) {
        if (text.toLower() != text) box->setText(text.toLower());
    });
    if (password) box->setEchoMode(QLineEdit::Password);
    auto* label = new nvr::forms::TLabel(parent);
    // The label takes the box's name with "EDIT_" replaced. For example, "EDIT_User" becomes
    // "LABEL_User", placed 90 pixels left of the box. Its caption is not set here.
    label->setObjectName(QString(name).replace("EDIT_", "LABEL_"));
    label->SetBounds(x - 90, y + 2, 88, 18);
    return box;
}

std::string RightsRowName(const std::string& name) {
    // A 12-character name keeps its first 10 characters and gains "...". Names of 10 characters or
    // fewer stay whole.
    return name.size() <= 10 ? name : name.substr(0, 10) + "...";
}

void RightsGrid::Build(QWidget* parent, int left, int top, std::array<bool, 3>* toggles,
                       nvr::forms::TLabel* ptzHeader) {
    toggles_ = toggles;
    left_ = left;
    top_ = top;
    LABEL_Camera = new nvr::forms::TLabel(parent);
    LABEL_Camera->setObjectName("LABEL_Camera");
    LABEL_Camera->SetCaption("Camera");
    static const char* const kHeaderNames[3] = {"LABEL_RM", "LABEL_RP", "LABEL_PTZ"};
    static const char* const kHeaderTexts[3] = {"Remote Monitor", "Remote Playback",
                                                "Remote Camera Control"};
    nvr::forms::TLabel** headers[3] = {&LABEL_RM, &LABEL_RP, &LABEL_PTZ};
    for (int column = 0; column < 3; ++column) {
        // A caller-supplied ptzHeader replaces the third header and keeps its own name and
        // caption. The other columns, or all three when ptzHeader is null, get new labels.
        nvr::forms::TLabel* header = column == 2 && ptzHeader ? ptzHeader : nullptr;
        if (!header) {
            header = new nvr::forms::TLabel(parent);
            header->setObjectName(kHeaderNames[column]);
            header->SetCaption(kHeaderTexts[column]);
        }
        header->setWordWrap(true);
        // Releasing the mouse on a header toggles its whole column through the flag the caller
        // owns in toggles.
        new OnEvent(header, QEvent::MouseButtonRelease, [this, column] { Toggle(column); });
        *headers[column] = header;
    }
    for (int row = 0; row < kRightsCameras; ++row) {
        const std::string k = std::to_string(row + 1);
        auto* panel = new nvr::forms::TPanel(parent);
        panel->setObjectName(QString::fromStdString("PANEL_USER" + k));
        auto* number = new nvr::forms::TLabel(panel);
        number->SetCaption(k);
        number->SetBounds(2, 1, 20, 17);
        LABEL_0[row] = new nvr::forms::TLabel(panel);
        LABEL_0[row]->setObjectName(QString::fromStdString("LABEL_0_" + k));
        for (int column = 0; column < 3; ++column) {
            auto* box = new nvr::forms::TCheckBox(panel);
            // The names are column then row, both 1-based; for example, CHECKBOX_3_2 is the third
            // right for camera 2.
            box->setObjectName(
                QString::fromStdString("CHECKBOX_" + std::to_string(column + 1) + "_" + k));
            CHECKBOX[column][row] = box;
        }
        PANEL_USER[row] = panel;
    }
    // The names are measured in the labels' font: a language with another font lays out again.
    new OnEvent(LABEL_0[0], QEvent::FontChange, [this] { layOut(); });
    layOut();
}

void RightsGrid::layOut() {
    int widest = 0;
    for (const nvr::forms::TLabel* name : LABEL_0) widest = std::max(widest, CaptionWidth(name));
    // Example: a widest name of 120 pixels gives 24 + 120 + 2 = 146, which beats 104. Short names
    // keep the 104-pixel column.
    const int cameraColumn = std::max(kCameraColumn, kNameLeft + widest + 2);
    LABEL_Camera->SetBounds(left_, top_, cameraColumn - 6, 18);
    const std::array<nvr::forms::TLabel*, 3> headers = {LABEL_RM, LABEL_RP, LABEL_PTZ};
    for (int column = 0; column < 3; ++column)
        headers[column]->SetBounds(left_ + cameraColumn + column * kRightsColumn, top_,
                                   kRightsColumn - 2, 30);
    for (int row = 0; row < kRightsCameras; ++row) {
        // Rows are 19 pixels apart and start 32 pixels down, below the 30-pixel headers. Each row
        // is as wide as the camera column plus 264.
        PANEL_USER[row]->SetBounds(left_, top_ + 32 + row * 19, cameraColumn + 3 * kRightsColumn,
                                   19);
        LABEL_0[row]->SetBounds(kNameLeft, 1, cameraColumn - kNameLeft - 2, 17);
        for (int column = 0; column < 3; ++column)
            CHECKBOX[column][row]->SetBounds(
                cameraColumn + column * kRightsColumn + kRightsColumn / 2 - 10, 1, 18, 17);
    }
}

// This is only meaningful after layOut has sized the panels.
int RightsGrid::Right() const { return left_ + PANEL_USER[0]->width(); }

std::string RightsGrid::Text(int column) const {
    std::string text;
    // Hidden rows count too, so the text always has kRightsCameras characters; for example, "101…"
    // has the first and third boxes checked.
    for (const nvr::forms::TCheckBox* box : CHECKBOX[column]) text += box->Checked() ? '1' : '0';
    return text;
}

void RightsGrid::Set(int column, const std::string& text) {
    for (int k = 0; k < kRightsCameras; ++k)
        CHECKBOX[column][k]->SetChecked(k < static_cast<int>(text.size()) && text[k] >= '1' &&
                                        text[k] <= '9');
}

void RightsGrid::Toggle(int column) {
    // The flag flips before it is applied, so starting from false the first click checks every box
    // in the column, hidden rows included.
    bool& flag = (*toggles_)[column];
    flag = !flag;
    for (nvr::forms::TCheckBox* box : CHECKBOX[column]) box->SetChecked(flag);
}

void RightsGrid::ShowCameras(const std::array<std::string, kRightsCameras>& names,
                             int cameraCount) {
    for (int k = 0; k < kRightsCameras; ++k) {
        LABEL_0[k]->SetCaption(RightsRowName(names[k]));
        // Rows from cameraCount on are hidden but still renamed.
        PANEL_USER[k]->setVisible(k < cameraCount);
    }
    // Hidden rows' names still count toward the camera column's width.
    layOut();
}

}  // namespace configdesk
