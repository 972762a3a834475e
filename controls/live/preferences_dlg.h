// The live wall's preferences dialog ("Preferences"): video quality (Low, Medium, High), network
// speed (56K Modem to 10/100M) and the MPEG-4 post-processing level (0 to 100 in the list, levels
// 0 to 10 in steps of 2). It edits the control's settings through the three pointers and writes
// them only when OK is pressed. Child widgets are named by their control ids ("207", "222", ...,
// "1" OK, "2" Cancel) so that tests find them.
//
// A level the list has no item for (above 10, set through VideoQuality) is kept when the list
// has no selection, instead of storing -2.
//
// Contract: GUI thread; modal (posted messages to the control keep being handled meanwhile).
#pragma once

#include <memory>

class QDialog;

namespace livewall {

class CPreferencesDlg {
public:
    CPreferencesDlg(int* quality, int* speed, int* level);
    ~CPreferencesDlg();
    // IDOK or IDCANCEL.
    int DoModal();

private:
    void onOk();

    int* quality_;
    int* speed_;
    int* level_;
    std::unique_ptr<QDialog> dialog_;
};

}  // namespace livewall
