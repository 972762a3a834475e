// reeldesk.so: the remote playback form as an in-process control. The control object owns the form
// (ActiveFormImpl), forwards the form's standard properties (kept by the control while no form
// exists and given to the next one), applies the browser window modes through IEMode and raises
// the form's OnClick, OnCreate, OnDblClick, OnDeactivate and OnPaint to its sinks.
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>

#include "forms/playback/reeldesk_form.h"
#include "forms/playback/reeldesk_itf.h"
#include "platform/forms/standard_form_properties.h"

namespace {

using nvr::dispatchTo;

const nvr::TypeInfo& ireeldeskInfo() {
    static const nvr::TypeInfo info{
        TKIND_INTERFACE,
        "Ireeldesk",
        IID_Ireeldesk,
        "Dispatch interface for reeldesk Control",
        TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE,
        [] {
            // The standard form members get the dispatch ids listed; id 17 is left out of the list
            // and goes to IEMode below.
            auto members = nvr::forms::standardFormMembers<Ireeldesk>(
                {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20}, VT_BSTR);
            members.push_back(
                nvr::method(17, "IEMode", {{"mode", VT_I4}}, dispatchTo<&Ireeldesk::IEMode>));
            return members;
        }(),
        {}};
    return info;
}

const nvr::TypeInfo& reeldeskEventsInfo() {
    // The events the control can raise by dispatch id. formCreated raises OnClick, OnCreate,
    // OnDblClick, OnDeactivate and OnPaint; OnKeyPress passes Key in and out.
    static const nvr::TypeInfo info{
        TKIND_DISPATCH,
        "IreeldeskEvents",
        DIID_IreeldeskEvents,
        "Events interface for reeldesk Control",
        0,
        {
            nvr::event(1, "OnActivate", {}, VT_VOID),
            nvr::event(2, "OnClick", {}, VT_VOID),
            nvr::event(3, "OnCreate", {}, VT_VOID),
            nvr::event(5, "OnDblClick", {}, VT_VOID),
            nvr::event(6, "OnDestroy", {}, VT_VOID),
            nvr::event(7, "OnDeactivate", {}, VT_VOID),
            nvr::event(11, "OnKeyPress",
                       {nvr::ParamInfo{"Key", VT_I2, PARAMFLAG_FIN | PARAMFLAG_FOUT}}, VT_VOID),
            nvr::event(16, "OnPaint", {}, VT_VOID),
        },
        {}};
    return info;
}

const nvr::TypeInfo& reeldeskCoClass() {
    // Both interfaces are default, the events one as the source.
    static const nvr::TypeInfo info{
        TKIND_COCLASS,
        "reeldesk",
        CLSID_reeldesk,
        "reeldesk Control",
        TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL,
        {},
        {{&ireeldeskInfo(), IMPLTYPEFLAG_FDEFAULT},
         {&reeldeskEventsInfo(), IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}};
    return info;
}

const nvr::TypeLibInfo& reeldeskTypeLib() {
    static const nvr::TypeLibInfo lib{
        "reeldeskProj1",
        LIBID_reeldeskProj1,
        1,
        0,
        0,
        "reeldeskProj1 Library",
        {&ireeldeskInfo(), &reeldeskEventsInfo(), &reeldeskCoClass()}};
    return lib;
}

// Of 8 x 8 points spread over the widget as drawn, how many are brighter than black.
int litPixels(QWidget* w) {
    // A null, hidden or smaller than 8 by 8 widget counts as 0.
    if (!w || !w->isVisible() || w->width() < 8 || w->height() < 8) return 0;
    const QImage image = w->grab().toImage();
    int lit = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            lit += qGray(image.pixel(image.width() * (2 * x + 1) / 16,
                                     image.height() * (2 * y + 1) / 16)) > 24;
    return lit;
}

// Combines the class info, dispatch with standard properties, form ownership, object safety, the
// event connection point and IreeldeskProbe.
class Creeldesk
    : public nvr::ComObject<
          Creeldesk, nvr::ProvideClassInfo2Impl<&reeldeskCoClass>,
          nvr::forms::StandardFormPropertiesImpl<Creeldesk,
                                                 nvr::DispatchImpl<Ireeldesk, &ireeldeskInfo>>,
          nvr::forms::ActiveFormImpl<Creeldesk, reeldesk::Treeldesk>, nvr::ObjectSafetyImpl<>,
          nvr::ConnectionPointContainerImpl<DIID_IreeldeskEvents>, IreeldeskProbe> {
public:
    // Drives the form by an action name and text argument. It returns E_FAIL without a form and
    // E_INVALIDARG for an unknown name.
    HRESULT Click(BSTR nameText, BSTR argumentText) override {
        reeldesk::Treeldesk* f = form();
        if (!f) return E_FAIL;
        const std::string name = nvr::bstrToUtf8(nameText);
        const std::string arg = nvr::bstrToUtf8(argumentText);
        if (name == "date") {
            // The date is set as the calendar selection and then handled like a click on its day.
            if (arg.size() != 6) return E_INVALIDARG;
            f->FCalendar1->SetSelectedDate(arg);
            f->FCalendar1->ShowSelectedMonth();
            f->FCalendar1DrawGrid1Click();
        } else if (name == "hour") {
            // A '*' anywhere in the argument selects the starred item, so "2*" picks the second
            // occurrence of hour 2. If no item matches, S_FALSE is returned.
            if (!f->selectHourNode(std::atoi(arg.c_str()), arg.find('*') != std::string::npos))
                return S_FALSE;
        } else if (name == "minute") {
            f->TRACKBAR_Track->SetPosition(std::atoi(arg.c_str()));
            f->TRACKBAR_TrackMouseUp();
        } else if (name == "cameras") {
            // Parses a comma list with each camera clamped to 1..kPaneCount; panes past the list
            // keep kNoCamera. For example, "3,0,20" gives 3, 1 and kPaneCount, and an empty
            // argument leaves every pane without a camera.
            reeldesk::PaneCameras cameras;
            cameras.fill(reeldesk::kNoCamera);
            std::size_t at = 0;
            for (int i = 0; i < reeldesk::kPaneCount && at < arg.size(); ++i) {
                cameras[i] = std::clamp(std::atoi(arg.c_str() + at), 1, reeldesk::kPaneCount);
                at = arg.find(',', at);
                if (at == std::string::npos) break;
                ++at;
            }
            f->SetPaneCameras(cameras);
        } else if (name == "selcam") {
            f->BUTTON_SelCamClick();
        } else if (name == "snapshot") {
            f->IMAGEBTN_SnapShotClick();
        } else if (name == "download") {
            f->IMAGEBTN_SaveClick();
        } else if (name == "split") {
            f->BUTTON_splitmodeClick();
        } else if (name == "play") {
            f->IMAGEBTN_PlayClick();
        } else if (name == "pause") {
            f->IMAGEBTN_PauseClick();
        } else if (name == "stop") {
            f->IMAGEBTN_StopClick();
        } else if (name == "slow") {
            f->IMAGEBTN_SlowClick();
        } else if (name == "fast") {
            f->IMAGEBTN_FastClick();
        } else if (name == "last") {
            f->IMAGEBTN_LastClick();
        } else if (name == "next") {
            f->IMAGEBTN_NextClick();
        } else if (name == "fullscreen") {
            f->IMAGEBTN_FullscreenClick();
        } else if (name == "zoom") {
            f->IMAGEBTN_ZoomClick();
        } else if (name == "zoom100" || name == "zoom200" || name == "zoomwide" ||
                   name == "zoomfit") {
            f->ApplyZoom(name == "zoom100"    ? reeldesk::kZoom100
                         : name == "zoom200"  ? reeldesk::kZoom200
                         : name == "zoomwide" ? reeldesk::kZoomWide
                                              : reeldesk::kZoomFit);
        } else if (name == "slidermove") {
            // The pointer over the minute slider at x,y of the slider.
            const auto comma = arg.find(',');
            // Needs an "x,y" argument and a mouse-move handler on the slider.
            if (comma == std::string::npos || !f->TRACKBAR_Track->OnMouseMove) return E_INVALIDARG;
            f->TRACKBAR_Track->OnMouseMove(f->TRACKBAR_Track, 0, std::atoi(arg.c_str()),
                                           std::atoi(arg.c_str() + comma + 1));
        } else if (name == "zoommove") {
            // The pointer moves over the zoom chooser ("panel") or one of its buttons ("1x").
            QWidget* target = arg == "1x" ? static_cast<QWidget*>(f->IMAGEBTN_1X) : f->PANEL_Zoom;
            // A synthetic move with no buttons at point 3,3 of the target, sent synchronously.
            QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), target->mapToGlobal(QPointF(3, 3)),
                             Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &move);
        } else if (name == "resize") {  // "W,H": the host gives the form another size
            // Without a comma, find returns npos and adding 1 gives 0, so the height is read from
            // the start, the same as the width.
            f->resize(std::atoi(arg.c_str()), std::atoi(arg.c_str() + arg.find(',') + 1));
        } else if (name == "font") {
            f->BUTTON_Font->click();
        } else if (name == "sliderfocus") {
            f->TRACKBAR_Track->setFocus(Qt::MouseFocusReason);
        } else if (name == "dblclick") {
            f->Cplayer1LButtonDbClick(std::atoi(arg.c_str()));
        } else {
            return E_INVALIDARG;
        }
        return S_OK;
    }

    // Reads a value by "key" or "key:n"; n is 0 without a colon. Per-pane keys need n from 0 to
    // kPaneCount - 1, while minuteMap takes a camera number from 1. An unknown key, or a per-pane
    // key out of range, returns E_INVALIDARG.
    HRESULT Read(BSTR itemText, BSTR* value) override {
        // Returns E_POINTER for a null output pointer and E_FAIL when no form exists.
        if (!value) return E_POINTER;
        reeldesk::Treeldesk* f = form();
        if (!f) return E_FAIL;
        const std::string item = nvr::bstrToUtf8(itemText);
        const auto colon = item.find(':');
        const std::string key = item.substr(0, colon);
        const int n = colon == std::string::npos ? 0 : std::atoi(item.c_str() + colon + 1);
        const bool inRange = n >= 0 && n < reeldesk::kPaneCount;
        std::string out;
        if (key == "state")
            out = std::to_string(f->playbackState());
        else if (key == "word")
            out = f->LABEL_Status->Caption();
        else if (key == "status")
            out = f->LABEL_ServerStatus->Caption();
        else if (key == "time")
            out = f->LABEL_Time->Caption();
        else if (key == "speed")
            out = f->LABEL_PlaySpeed->Caption();
        else if (key == "split")
            out = std::to_string(f->splitCount());
        else if (key == "shown")
            out = std::to_string(f->shownPanes());
        else if (key == "playingDate")
            out = f->playingDate();
        else if (key == "border")
            out = std::to_string(f->PANEL_Border->Width()) + "," +
                  std::to_string(f->PANEL_Border->Height());
        else if (key == "calendar")
            out = f->FCalendar1->SelectedDateText();
        else if (key == "currentHour")
            out = std::to_string(f->currentHour());
        else if (key == "daylightSlot")
            out = std::to_string(f->daylightSlot());
        else if (key == "repeatedHour")
            out = std::to_string(f->hourTable().repeatedHour);
        else if (key == "hours") {
            // The hour list items, joined with '|'.
            for (int i = 0; i < f->TREEVIEW_Show->topLevelItemCount(); ++i)
                out += (i ? "|" : "") + f->TREEVIEW_Show->topLevelItem(i)->text(0).toStdString();
        } else if (key == "dates") {
            for (std::size_t i = 0; i < f->recordingTree().recordDates.size(); ++i)
                out += (i ? "|" : "") + f->recordingTree().recordDates[i];
        } else if (key == "camera" && inRange)
            out = std::to_string(f->paneCamera()[n]);
        else if (key == "frames" && inRange)
            out = std::to_string(f->framesShown(n));
        else if (key == "frameTime" && inRange)
            out = std::to_string(f->pacer().frameTime(n));
        else if (key == "lastFrameTime")
            out = std::to_string(f->pacer().lastFrameTime());
        else if (key == "minuteMap" && n >= 1 && n <= reeldesk::kPaneCount)
            out = f->minuteMaps()[n - 1];
        else if (key == "zoom")
            out = std::to_string(f->zoomMode());
        else if (key == "margins")
            out = std::to_string(f->PANEL_1->Height()) + "," + std::to_string(f->PANEL_2->Width());
        else if (key == "rect" && inRange) {
            // Empty when the pane has no widget or is hidden.
            QWidget* w = f->paneWidget(n);
            if (w && w->isVisible())
                out = std::to_string(w->x()) + "," + std::to_string(w->y()) + "," +
                      std::to_string(w->width()) + "," + std::to_string(w->height());
        } else if (key == "slider")
            out = std::to_string(f->TRACKBAR_Track->Position());
        else if (key == "sliderPanel")  // the minute caption beside the pointer: x,y,caption
            out = std::to_string(f->PANEL_Pos->x()) + "," + std::to_string(f->PANEL_Pos->y()) +
                  "," + f->PANEL_Pos->Caption;
        else if (key == "sliderAt")
            out = std::to_string(f->TRACKBAR_Track->Left()) + "," +
                  std::to_string(f->TRACKBAR_Track->Top());
        else if (key == "lit" &&
                 inRange)  // pixels of the pane brighter than black, of 64 looked at
            out = std::to_string(litPixels(f->paneWidget(n)));
        else if (key == "cache")  // the cache bar: position,maximum
            out = std::to_string(f->PROGRESSBAR_Cache->value()) + "," +
                  std::to_string(f->PROGRESSBAR_Cache->maximum());
        else if (key == "zoomOpen")
            out = f->PANEL_Zoom->isVisible() ? "1" : "0";
        else if (key == "zoomLeft")  // ms until the zoom chooser closes, -1 when it will not
            out = std::to_string(f->TIMER_Zoom.RemainingMs());
        else if (key == "treeFont")
            out = f->TREEVIEW_Show->font().toString().toStdString();
        else if (key == "focus") {
            // The application's focus widget, not only one inside this form; empty when none has
            // focus.
            QWidget* w = QApplication::focusWidget();
            out = w ? w->objectName().toStdString() : std::string();
        } else if (key == "sliderRow")  // tops of the slider, the first caption and first bar
            out = std::to_string(f->TRACKBAR_Track->Top()) + "," +
                  std::to_string(f->LABEL_ch[0]->Top()) + "," +
                  std::to_string(f->IMAGE_Track[0]->Top());
        else if (key ==
                 "strip") {  // strip width, Image3 width, lefts of status, server, speed, time
            // Seven comma-separated values in this order.
            for (int v : {f->IMAGEPLUS_b2->Width(), f->Image3->Width(), f->LABEL_Status->Left(),
                          f->LABEL_ServerStatus->Left(), f->LABEL_PlaySpeed->Left(),
                          f->LABEL_Time->Left(), f->Image2->Left()})
                out += (out.empty() ? "" : ",") + std::to_string(v);
        } else if (key == "single")
            out = f->singlePane() ? "1" : "0";
        else if (key == "started")
            out = f->started() ? "1" : "0";
        else if (key == "suspended")
            out = f->pacer().suspended() ? "1" : "0";
        else if (key == "host")
            out = f->host();
        else if (key == "port")
            out = std::to_string(f->port());
        else
            return E_INVALIDARG;
        *value = nvr::bstrFromUtf8(out);
        return S_OK;
    }

    // The form's own events raised to the host; the values a page set before the form was made
    // are given to it.
    void formCreated(reeldesk::Treeldesk& form) {
        // The form's events are wired to the sinks, then the stored properties applied, and
        // OnCreate raised last.
        form.OnClick = [this](nvr::forms::TObject*) { fireEvent(DISPID_reeldesk_OnClick); };
        form.OnDblClick = [this](nvr::forms::TObject*) { fireEvent(DISPID_reeldesk_OnDblClick); };
        form.OnDeactivate = [this](nvr::forms::TObject*) {
            fireEvent(DISPID_reeldesk_OnDeactivate);
        };
        form.OnPaint = [this](nvr::forms::TObject*) { fireEvent(DISPID_reeldesk_OnPaint); };
        props_.apply(form);
        fireEvent(DISPID_reeldesk_OnCreate);
    }

    // The Font property, as a font's description text; the other standard properties are
    // StandardFormPropertiesImpl's.
    HRESULT get_Font(BSTR* v) override { return props_.getFont(form(), v); }
    HRESULT put_Font(BSTR v) override { return props_.putFont(form(), v); }
    // Returns S_OK even when the mode is out of range or no form exists; in those cases nothing
    // changes.
    HRESULT IEMode(LONG mode) override {
        // Applied once; the form's own window mode stays as it is.
        if (mode >= 0 && mode <= 2 && form())
            form()->ApplyIEMode(static_cast<reeldesk::WindowMode>(mode));
        return S_OK;
    }

    static nvr::forms::StandardFormProperties::Defaults standardPropertyDefaults() {
        return {.caption = "Playback", .keyPreview = false, .doubleBuffered = true};
    }
};

// Registers the one class with its versioned and version-independent program ids, its creator and
// the two listed component categories.
const nvr::ServerInfo& reeldeskServer() {
    static const nvr::ServerInfo info{
        &reeldeskTypeLib(),
        {nvr::ClassEntry{&reeldeskCoClass(),
                         "reeldeskProj1.reeldesk.1",
                         "reeldeskProj1.reeldesk",
                         "reeldesk Control",
                         "",
                         &Creeldesk::createInstance<>,
                         {nvr::CATID_SafeForScripting, nvr::CATID_SafeForInitializing}}},
    };
    return info;
}

}  // namespace

// Exposes reeldeskServer as this module's in-process server.
NVR_COM_SERVER(reeldeskServer)
