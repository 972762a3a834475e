#include "forms/setup/text_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QToolButton>
#include <QTreeView>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace configdesk {

namespace {

constexpr int kGap = 4;              // kept free between a grown control and its neighbour
constexpr int kGroupTitleRoom = 24;  // a group box title's indent and the frame around it
constexpr int kComboTextRoom = 6;    // the shown item's inset inside a combo box's field
constexpr const char* kDesignProperty = "configdeskDesignGeometry";
constexpr const char* kFittedProperty = "configdeskFittedGeometry";
constexpr const char* kWrapProperty = "configdeskDesignWrap";

int textWidth(const QWidget* w, QString text) {
    return w->fontMetrics().size(Qt::TextShowMnemonic, text).width();
}

}  // namespace

int CaptionWidth(const QWidget* w) {
    const QStyle* style = w->style();
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty() || label->textFormat() == Qt::RichText) return 0;
        const QMargins m = label->contentsMargins();
        return label->fontMetrics().size(0, label->text()).width() + 2 * label->margin() +
               m.left() + m.right() + std::max(0, label->indent());
    }
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        auto* button = static_cast<const QAbstractButton*>(w);
        if (button->text().isEmpty()) return 0;
        return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w) +
               textWidth(w, button->text()) + 2;
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
        if (button->text().isEmpty()) return 0;
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        return textWidth(w, button->text()) + icon +
               2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w) +
               2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
    }
    if (auto* group = qobject_cast<const QGroupBox*>(w))
        return group->title().isEmpty() ? 0 : textWidth(w, group->title()) + kGroupTitleRoom;
    if (auto* combo = qobject_cast<const QComboBox*>(w)) {
        int widest = 0;
        for (int i = 0; i < combo->count(); ++i)
            widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
        if (widest == 0) return 0;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        const int field =
            style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
                .width();
        return widest + kComboTextRoom + (combo->width() - field);
    }
    return 0;
}

namespace {

// Pass 1 of a fit: back to the design. A geometry set by the page since the last fit (a move,
// a resize) is the new design.
void restoreDesign(QWidget* w) {
    const QVariant fitted = w->property(kFittedProperty);
    auto* label = qobject_cast<QLabel*>(w);
    if (!fitted.isValid() || fitted.toRect() != w->geometry()) {
        w->setProperty(kDesignProperty, w->geometry());
        w->setProperty(kWrapProperty, label ? label->wordWrap() : false);
        return;
    }
    w->setGeometry(w->property(kDesignProperty).toRect());
    if (label) label->setWordWrap(w->property(kWrapProperty).toBool());
}

// The size a holder has when shown: a page of a page control not yet shown still has its
// first size; it gets the size of the page control's stack.
QSize shownSize(const QWidget* holder) {
    if (auto* stack = qobject_cast<const QStackedWidget*>(holder->parentWidget()))
        return stack->size();
    return holder->size();
}

bool sameRow(const QRect& a, const QRect& b) {
    return std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) > 1;
}
bool sameColumn(const QRect& a, const QRect& b) {
    return std::min(a.right(), b.right()) - std::max(a.left(), b.left()) > 1;
}

std::vector<QWidget*> siblingsOf(QWidget* w) {
    std::vector<QWidget*> out;
    for (QObject* child : w->parentWidget()->children()) {
        auto* sibling = qobject_cast<QWidget*>(child);
        if (!sibling || sibling == w || sibling->isWindow()) continue;
        if (sibling->geometry().intersects(w->geometry())) continue;  // a backdrop or alternative
        out.push_back(sibling);
    }
    return out;
}

// The free room beside w on its row and in its column, each at least 0.
struct Room {
    int left = 0, right = 0, above = 0, below = 0;
};

Room roomBeside(QWidget* w) {
    const QRect at = w->geometry();
    QWidget* holder = w->parentWidget();
    const QSize size = shownSize(holder);
    Room room{at.left() - kGap, size.width() - kGap - at.right() - 1, at.top(),
              size.height() - at.bottom() - 1};
    for (QWidget* sibling : siblingsOf(w)) {
        const QRect other = sibling->geometry();
        if (sameRow(other, at)) {
            if (other.left() > at.right())
                room.right = std::min(room.right, other.left() - at.right() - 1 - kGap);
            else if (other.right() < at.left())
                room.left = std::min(room.left, at.left() - other.right() - 1 - kGap);
        }
        if (sameColumn(other, at)) {
            if (other.top() > at.bottom())
                room.below = std::min(room.below, other.top() - at.bottom() - 1 - kGap / 2);
            else if (other.bottom() < at.top())
                room.above = std::min(room.above, at.top() - other.bottom() - 1 - kGap / 2);
        }
    }
    room.left = std::max(0, room.left);
    room.right = std::max(0, room.right);
    room.above = std::max(0, room.above);
    room.below = std::max(0, room.below);
    return room;
}

// Moves everything on w's row to the right of it by up to wanted pixels, as far as the row's
// end leaves room inside the holder; returns the shift made.
int shiftRowRight(QWidget* w, int wanted) {
    const QRect at = w->geometry();
    std::vector<QWidget*> row;
    int rowEnd = at.right();
    for (QWidget* sibling : siblingsOf(w)) {
        const QRect other = sibling->geometry();
        if (!sameRow(other, at) || other.left() <= at.right()) continue;
        row.push_back(sibling);
        rowEnd = std::max(rowEnd, other.right());
    }
    if (row.empty()) return 0;
    const int shift =
        std::min(wanted, std::max(0, shownSize(w->parentWidget()).width() - kGap - rowEnd - 1));
    if (shift > 0)
        for (QWidget* sibling : row) sibling->move(sibling->x() + shift, sibling->y());
    return shift;
}

// Pass 2: the control grows to its text.
void fitControl(QWidget* w) {
    if (!w->parentWidget() || w->isWindow()) return;
    const int need = CaptionWidth(w);
    QRect at = w->geometry();
    if (need <= at.width()) return;
    auto* label = qobject_cast<QLabel*>(w);
    const bool leftFirst = label && (label->alignment() & Qt::AlignRight);
    Room room = roomBeside(w);
    int grow = need - at.width();
    // The free room on the preferred side, then on the other.
    const int first = std::min(grow, leftFirst ? room.left : room.right);
    grow -= first;
    const int second = std::min(grow, leftFirst ? room.right : room.left);
    grow -= second;
    at.setLeft(at.left() - (leftFirst ? first : second));
    at.setRight(at.right() + (leftFirst ? second : first));
    if (grow > 0 && label) {
        // A label wraps when the free room above and below it takes the lines.
        const bool wrapped = label->wordWrap();
        label->setWordWrap(true);
        const int height = label->heightForWidth(at.width());
        label->setWordWrap(wrapped);
        if (height - at.height() <= room.above + room.below) {
            label->setWordWrap(true);
            const int extra = std::max(0, height - at.height());
            const int up = std::min(room.above, (extra + 1) / 2);
            at.setTop(at.top() - up);
            at.setBottom(at.bottom() + (extra - up));
            grow = 0;
        }
    }
    if (grow > 0) {
        // The rest of the row moves right, as far as the holder's edge allows.
        w->setGeometry(at);
        const int shifted = shiftRowRight(w, grow);
        at.setRight(at.right() + shifted);
        grow -= shifted;
    }
    if (grow > 0 && label) {
        // Still too narrow: the label wraps into what height there is.
        label->setWordWrap(true);
        const int extra =
            std::min(label->heightForWidth(at.width()) - at.height(), room.above + room.below);
        if (extra > 0) {
            const int up = std::min(room.above, (extra + 1) / 2);
            at.setTop(at.top() - up);
            at.setBottom(at.bottom() + (extra - up));
        }
    }
    w->setGeometry(at);
}

QVariantList sectionSizes(const QHeaderView* header) {
    QVariantList sizes;
    for (int i = 0; i < header->count(); ++i) sizes << header->sectionSize(i);
    return sizes;
}

// Pass 1 for a list header: its columns back to their design widths. Widths set by the page
// since the last fit are the new design.
void restoreHeader(QHeaderView* header) {
    const QVariantList now = sectionSizes(header);
    if (header->property(kFittedProperty).toList() != now) {
        header->setProperty(kDesignProperty, now);
        return;
    }
    const QVariantList design = header->property(kDesignProperty).toList();
    for (int i = 0; i < header->count() && i < design.size(); ++i)
        if (!header->isSectionHidden(i)) header->resizeSection(i, design[i].toInt());
}

void fitHeader(QHeaderView* header) {
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i) || header->sectionSize(i) < 4) continue;
        const QString text = header->model()->headerData(i, header->orientation()).toString();
        const int need = header->fontMetrics().horizontalAdvance(text) + 2 * margin + 4;
        if (header->sectionSize(i) < need) header->resizeSection(i, need);
    }
}

}  // namespace

void FitTexts(QWidget* root) {
    if (!root) return;
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (w->isWindow()) continue;
        if (auto* header = qobject_cast<QHeaderView*>(w))
            restoreHeader(header);
        else
            restoreDesign(w);
    }
    for (QWidget* w : widgets) {
        if (w->isWindow()) continue;
        if (auto* header = qobject_cast<QHeaderView*>(w))
            fitHeader(header);
        else if (auto* tabs = qobject_cast<QTabBar*>(w))
            tabs->setElideMode(Qt::ElideNone);
        else
            fitControl(w);
    }
    for (QWidget* w : widgets) {
        if (w->isWindow()) continue;
        if (auto* header = qobject_cast<QHeaderView*>(w))
            header->setProperty(kFittedProperty, sectionSizes(header));
        else
            w->setProperty(kFittedProperty, w->geometry());
    }
}

}  // namespace configdesk
