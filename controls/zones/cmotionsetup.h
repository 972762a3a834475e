// Cmotionsetup: the motion grid editor. It shows a 320 x 240 picture (handed over as a device
// context) with a red cross on every set cell of the 40 x 30 grid, and sets or clears cells as
// the user drags a rectangle with the left button. The grid reads and writes as xflags.
//
// Threads: everything runs on the host's GUI thread (members, window messages, drawing); no lock.
#pragma once

#include <QWidget>

#include "controls/zones/grid_editor_window.h"
#include "controls/zones/memory_bitmap.h"
#include "controls/zones/motion_grid.h"
#include "controls/zones/zone_editor_typelib.h"
#include "platform/com/ole_interfaces.h"

class Cmotionsetup
    : public nvr::ComObject<
          Cmotionsetup, nvr::ProvideClassInfo2Impl<&zone_editor::motionsetupCoClass>,
          nvr::DispatchImpl<Imotionsetup, &zone_editor::imotionsetupInfo>,
          nvr::OleControlPersistImpl<Cmotionsetup, CLSID_motionsetup>,
          nvr::OleControlImpl<Cmotionsetup>,
          nvr::OleControlViewImpl<Cmotionsetup, CLSID_motionsetup>, nvr::ObjectSafetyImpl<>,
          nvr::ConnectionPointContainerImpl<DIID__ImotionsetupEvents>>,
      public zones::GridEditorWindow<Cmotionsetup, zones::MotionGrid> {
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    Cmotionsetup();

    HRESULT put_BackColor(OLE_COLOR clr) override;
    HRESULT get_BackColor(OLE_COLOR* pclr) override;
    HRESULT put_BackStyle(LONG style) override;
    HRESULT get_BackStyle(LONG* pstyle) override;
    HRESULT get_HWND(LONG* pHWND) override;
    HRESULT SetMode(LONG mode) override;
    HRESULT get_xflags(BSTR* pVal) override;
    HRESULT put_xflags(BSTR newVal) override;
    HRESULT SetCord(LONG left, LONG top) override;
    HRESULT SetAllFlag(LONG Flag) override;
    HRESULT SetPicture(LONG hdc) override;

    void FinalRelease() { destroyControlWindow(); }

private:
    friend class zones::GridEditorWindow<Cmotionsetup, zones::MotionGrid>;
    // A press paints the cell under the pointer.
    void pressed(zones::Point16 at);
    // Gives every cell that shares a pixel with the rectangle from a to b the mode's value.
    void paintRect(zones::Point16 a, zones::Point16 b);
    void onDraw(HDC hdc, const RECT& bounds);
    // The default erase runs.
    bool eraseBackground(HWND, HDC) { return false; }

    bool mode_ = false;
    LONG originX_ = 0;
    LONG originY_ = 0;
    zones::MemoryBitmap picture_{kWidth, kHeight};
    zones::MemoryBitmap work_{kWidth, kHeight};
    OLE_COLOR backColor_ = 0;
    LONG backStyle_ = 0;
};
