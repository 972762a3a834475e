// reeldesk.so: the remote playback form as an in-process control. The control object owns the form
// (ActiveFormImpl), forwards a few of the form's properties, applies the browser window modes
// through IEMode and raises the form's OnCreate to its sinks.
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <algorithm>
#include <cstdlib>

#include "forms/playback/reeldesk_form.h"
#include "forms/playback/reeldesk_itf.h"

namespace {

using nvr::dispatchTo;

const nvr::TypeInfo& ireeldeskInfo() {
    static const nvr::TypeInfo info{
        TKIND_INTERFACE,
        "Ireeldesk",
        IID_Ireeldesk,
        "Dispatch interface for reeldesk Control",
        TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE,
        {
            nvr::propertyGet(1, "Visible", VT_BOOL, dispatchTo<&Ireeldesk::get_Visible>),
            nvr::propertyPut(1, "Visible", VT_BOOL, dispatchTo<&Ireeldesk::put_Visible>),
            nvr::propertyGet(6, "Caption", VT_BSTR, dispatchTo<&Ireeldesk::get_Caption>),
            nvr::propertyPut(6, "Caption", VT_BSTR, dispatchTo<&Ireeldesk::put_Caption>),
            nvr::propertyGet(7, "Color", VT_I4, dispatchTo<&Ireeldesk::get_Color>),
            nvr::propertyPut(7, "Color", VT_I4, dispatchTo<&Ireeldesk::put_Color>),
            nvr::propertyGet(16, "DoubleBuffered", VT_BOOL,
                             dispatchTo<&Ireeldesk::get_DoubleBuffered>),
            nvr::propertyPut(16, "DoubleBuffered", VT_BOOL,
                             dispatchTo<&Ireeldesk::put_DoubleBuffered>),
            nvr::method(17, "IEMode", {{"mode", VT_I4}}, dispatchTo<&Ireeldesk::IEMode>),
            nvr::propertyGet(20, "Enabled", VT_BOOL, dispatchTo<&Ireeldesk::get_Enabled>),
            nvr::propertyPut(20, "Enabled", VT_BOOL, dispatchTo<&Ireeldesk::put_Enabled>),
        },
        {}};
    return info;
}

const nvr::TypeInfo& reeldeskEventsInfo() {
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
    if (!w || !w->isVisible() || w->width() < 8 || w->height() < 8) return 0;
    const QImage image = w->grab().toImage();
    int lit = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            lit += qGray(image.pixel(image.width() * (2 * x + 1) / 16,
                                     image.height() * (2 * y + 1) / 16)) > 24;
    return lit;
}

class Creeldesk
    : public nvr::ComObject<
          Creeldesk, nvr::ProvideClassInfo2Impl<&reeldeskCoClass>,
          nvr::DispatchImpl<Ireeldesk, &ireeldeskInfo>,
          nvr::forms::ActiveFormImpl<Creeldesk, reeldesk::Treeldesk>, nvr::ObjectSafetyImpl<>,
          nvr::ConnectionPointContainerImpl<DIID_IreeldeskEvents>, IreeldeskProbe> {
public:
    HRESULT Click(BSTR nameText, BSTR argumentText) override {
        reeldesk::Treeldesk* f = form();
        if (!f) return E_FAIL;
        const std::string name = nvr::bstrToUtf8(nameText);
        const std::string arg = nvr::bstrToUtf8(argumentText);
        if (name == "date") {
            if (arg.size() != 6) return E_INVALIDARG;
            f->FCalendar1->SetSelectedDate(arg);
            f->FCalendar1->ShowSelectedMonth();
            f->FCalendar1DrawGrid1Click();
        } else if (name == "hour") {
            if (!f->selectHourNode(std::atoi(arg.c_str()), arg.find('*') != std::string::npos))
                return S_FALSE;
        } else if (name == "minute") {
            f->TRACKBAR_Track->SetPosition(std::atoi(arg.c_str()));
            f->TRACKBAR_TrackMouseUp();
        } else if (name == "cameras") {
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
            if (comma == std::string::npos || !f->TRACKBAR_Track->OnMouseMove) return E_INVALIDARG;
            f->TRACKBAR_Track->OnMouseMove(f->TRACKBAR_Track, 0, std::atoi(arg.c_str()),
                                           std::atoi(arg.c_str() + comma + 1));
        } else if (name == "dblclick") {
            f->Cplayer1LButtonDbClick(std::atoi(arg.c_str()));
        } else {
            return E_INVALIDARG;
        }
        return S_OK;
    }

    HRESULT Read(BSTR itemText, BSTR* value) override {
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
        else if (key == "single")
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

    void formCreated(reeldesk::Treeldesk&) { fireEvent(3); }

    HRESULT get_Visible(VARIANT_BOOL* value) override {
        if (!value) return E_POINTER;
        *value = form() && form()->isVisible() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_Visible(VARIANT_BOOL value) override {
        if (form()) form()->setVisible(value != VARIANT_FALSE);
        return S_OK;
    }
    HRESULT get_Caption(BSTR* value) override {
        if (!value) return E_POINTER;
        *value = nvr::bstrFromUtf8(form() ? form()->Caption() : std::string("Playback"));
        return S_OK;
    }
    HRESULT put_Caption(BSTR value) override {
        if (form()) form()->SetCaption(nvr::bstrToUtf8(value));
        return S_OK;
    }
    HRESULT get_Color(LONG* value) override {
        if (!value) return E_POINTER;
        const QColor c = form() ? form()->palette().color(QPalette::Window) : QColor(Qt::black);
        *value = static_cast<LONG>(c.red() | (c.green() << 8) | (c.blue() << 16));
        return S_OK;
    }
    HRESULT put_Color(LONG value) override {
        if (!form()) return S_OK;
        QPalette p = form()->palette();
        p.setColor(QPalette::Window,
                   QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF));
        form()->setPalette(p);
        return S_OK;
    }
    HRESULT get_DoubleBuffered(VARIANT_BOOL* value) override {
        if (!value) return E_POINTER;
        *value = VARIANT_TRUE;  // Qt's widgets are always double-buffered
        return S_OK;
    }
    HRESULT put_DoubleBuffered(VARIANT_BOOL) override { return S_OK; }
    HRESULT IEMode(LONG mode) override {
        // Applied once; the form's own window mode stays as it is.
        if (mode >= 0 && mode <= 2 && form()) form()->ApplyIEMode(mode);
        return S_OK;
    }
    HRESULT get_Enabled(VARIANT_BOOL* value) override {
        if (!value) return E_POINTER;
        *value = form() && !form()->isEnabled() ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }
    HRESULT put_Enabled(VARIANT_BOOL value) override {
        if (form()) form()->setEnabled(value != VARIANT_FALSE);
        return S_OK;
    }
};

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

NVR_COM_SERVER(reeldeskServer)
