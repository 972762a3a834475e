// DidoPage: the setup form's "DIDO" page (index 2). Edits how many digital inputs and outputs
// are in use, each input's contact type, each output's state and switch-on time, and the five
// event matrices that link inputs, cameras and system events to recordings and outputs. The
// values live in the configuration control's copy; the page reads them when shown and writes
// them when left or saved.
//
// The count list's entries carry the input and output numbers they stand for (the recorder's
// pairs, or the model's fixed entries): the entry shown is the one for the configured input
// count, and the rows, the matrices and the count stored follow the entry shown.
//
// Kept apart from the original on purpose: changing the count stores the shown matrix first, so
// marks not yet stored are kept instead of being read over from the configuration; a status or
// duration list without a selection leaves its stored value alone instead of writing -1.
//
// Contract: GUI thread; lives as long as the form. Takes over the form's COMBOBOX_DIDOType.
#pragma once

#include <QLabel>
#include <array>
#include <functional>
#include <vector>

#include "forms/setup/pages/config_page.h"
#include "forms/setup/pages/dido_rules.h"
#include "forms/setup/pages/page_values.h"

class QComboBox;
class QGroupBox;

namespace configdesk {

// A matrix cell or row title: a sunken frame with a bold caption while marked, a raised frame
// with a regular caption otherwise. The mark is its tag (also the Qt property "tag").
class MatrixCell : public QLabel {
public:
    MatrixCell(QWidget* parent, const QString& caption);
    int Tag() const { return tag_; }
    void SetTag(int tag);
    // The look that follows the mark.
    void SetLook();
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int tag_ = 0;
};

class DidoPage : public ConfigPage {
public:
    DidoPage(TConfigDesk& form, QWidget* sheet);

    void Show() override;   // TabSheet6Show
    bool Store() override;  // StoreDIDOStatus, then StoreDIDOAction; never refused

    void ShowDIDOStatus();
    void StoreDIDOStatus();
    void ShowDIDOAction();
    void StoreDIDOAction();
    void BuildDIDOPanels(int rows, int cols);
    void COMBOBOX_DIDOChange();
    void COMBOBOX_DIDOTypeChange();
    void PANEL_TITLE1Click(int row);  // row 1..16: every cell of the row, shown or hidden
    void PANEL_1_1Click(MatrixCell* cell);

    // The type whose matrix is shown (and stored).
    int ShownType() const { return shownType_; }

    QComboBox* COMBOBOX_DIDO;
    QWidget* PANEL_DIDOStatus;  // the status rows area
    std::array<QWidget*, kSourceCount> PANEL_DIDOState{};
    std::array<QComboBox*, kSourceCount> COMBOBOX_DIStatus{};
    std::array<QWidget*, kSourceCount> PANEL_DOPart{};  // output status and duration of a row
    std::array<QComboBox*, kSourceCount> COMBOBOX_DOStatus{};
    std::array<QComboBox*, kSourceCount> COMBOBOX_DODuration{};
    QGroupBox* GROUPBOX_DIDOType;
    QComboBox* COMBOBOX_DIDOType;  // the form's
    QWidget* PANEL_DIDOPanel;
    QLabel* PANEL_F1;
    QLabel* PANEL_F2;
    std::array<QWidget*, kSourceCount> PANEL_DIDOSet{};
    std::array<MatrixCell*, kSourceCount> PANEL_TITLE{};
    // PANEL_r_c at [r - 1][c - 1].
    std::array<std::array<MatrixCell*, kSourceCount>, kSourceCount> PANEL_CELL{};

private:
    int countItem() const;                // the selected count item, -1 when none
    const DidoCount* shownCount() const;  // the selected entry's numbers; null when none
    DidoMatrixShape shownShape() const;   // the shown type's matrix for the selected entry

    TConfigDesk& form_;
    int shownType_ = 0;
    std::vector<DidoCount> counts_;  // the count list's entries, "Disable" first
    int titlePointSize_ = 0;         // 0 until the first BuildDIDOPanels
};

}  // namespace configdesk
