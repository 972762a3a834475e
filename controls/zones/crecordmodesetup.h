// Crecordmodesetup: the week schedule editor. It draws the week as 7 rows of 24 bars of 17 x 8
// pixels (one row every 13 pixels) on a grey background and paints marks by dragging a rectangle
// with the left button, with the mark chosen by SetMode. The schedule reads and writes as
// weekhours.
//
// Threads: everything runs on the host's GUI thread (members, window messages, drawing); no lock.
#pragma once

#include <QWidget>
#include <array>
#include <memory>

#include "controls/zones/grid_editor_window.h"
#include "controls/zones/memory_bitmap.h"
#include "controls/zones/week_schedule.h"
#include "controls/zones/zone_editor_typelib.h"
#include "platform/com/ole_interfaces.h"

class Crecordmodesetup
    : public nvr::ComObject<
          Crecordmodesetup, nvr::ProvideClassInfo2Impl<&zone_editor::recordmodesetupCoClass>,
          nvr::DispatchImpl<Irecordmodesetup, &zone_editor::irecordmodesetupInfo>,
          nvr::OleControlPersistImpl<Crecordmodesetup, CLSID_recordmodesetup>,
          nvr::OleControlImpl<Crecordmodesetup>,
          nvr::OleControlViewImpl<Crecordmodesetup, CLSID_recordmodesetup>, nvr::ObjectSafetyImpl<>,
          nvr::ConnectionPointContainerImpl<DIID__IrecordmodesetupEvents>>,
      public zones::GridEditorWindow<Crecordmodesetup, zones::WeekSchedule> {
public:
    // A mark's bar, and the distance from one bar to the next across and down.
    static constexpr int kBarWidth = 17;
    static constexpr int kBarHeight = 8;
    static constexpr int kRowPitch = 13;
    static constexpr COLORREF kBackground = RGB(200, 200, 200);
    // The bars' centre colours: 'O' orange, '*' green, 'X' dark grey.
    static constexpr COLORREF kFullColour = RGB(254, 135, 15);
    static constexpr COLORREF kEventColour = RGB(85, 190, 86);
    static constexpr COLORREF kNoneColour = RGB(89, 89, 89);

    Crecordmodesetup();

    HRESULT SetMode(LONG mode) override;
    HRESULT get_weekhours(BSTR* pVal) override;
    HRESULT put_weekhours(BSTR newVal) override;

    void FinalRelease() { destroyControlWindow(); }

private:
    friend class zones::GridEditorWindow<Crecordmodesetup, zones::WeekSchedule>;
    // A press paints the mark under the pointer, unless it lies in the gap between two days.
    void pressed(zones::Point16 at);
    // Gives every mark whose 17 x 13 band shares a pixel with the rectangle the mode's mark.
    void paintRect(zones::Point16 a, zones::Point16 b);
    void onDraw(HDC hdc, const RECT& bounds);
    // Fills the window with the grey background; handled.
    bool eraseBackground(HWND hwnd, HDC hdc);
    const zones::MemoryBitmap* barOf(char mark) const;

    LONG mode_ = 0;
    // The bars of 'O', '*' and 'X'.
    std::array<std::unique_ptr<zones::MemoryBitmap>, 3> bars_;
};
