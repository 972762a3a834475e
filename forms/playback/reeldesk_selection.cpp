// What is chosen to play: the recorder's calendar and recording tree as the information control
// delivers them, the hour list, the minute maps and the minute bars of the shown cameras.
#include <QScrollBar>
#include <algorithm>

#include "forms/playback/info_source.h"
#include "forms/playback/recorder_clock.h"
#include "forms/playback/reeldesk_form.h"

using namespace nvr::forms;

namespace reeldesk {

// Runs on the GUI thread from WM_INFO_STATUS.
void Treeldesk::HandleInfoStatus(long code) {
    if (code == UpdateDatesDone) {
        const std::string d = calendarDate();
        // When the dates are loaded, the hours are requested for the selected calendar date, but
        // only if that date text has 6 characters.
        if (info_ && d.size() == 6) {
            const RecorderDate day = RecorderDate::parse(d);
            info_->GetRecordHour(day.year, day.month, day.day);
        }
    } else if (code == UpdateHoursDone) {
        treeLoaded();
    } else if (code != UpdateAllDone && code != UpdateCamerasDone && code != UpdateMinutesDone &&
               code != UpdateProductDone) {
        ShowServerStatus("Disconnected", kStatusKeptMs);
    }
    // The calendar is enabled again after every code, including the disconnect.
    FCalendar1->setEnabled(true);
}

void Treeldesk::BuildRecordingTree() {
    InfoSource source(info_.get());
    tree_ = RecordingTree::build(source, calendarDate());
    // Recorded dates are added to the calendar without duplicates; none are removed here.
    for (const auto& d : tree_.recordDates) {
        auto& dates = FCalendar1->RecordDates;
        if (std::find(dates.begin(), dates.end(), d) == dates.end()) dates.push_back(d);
    }
}

// The calendar is disabled during the rebuild; treeLoaded enables it again.
void Treeldesk::BUTTON_RefreshClick() {
    ShowServerStatus("Downloading...", 0);
    FCalendar1->setEnabled(false);
    treeLoaded();
}

void Treeldesk::treeLoaded() {
    BuildRecordingTree();
    FCalendar1->setEnabled(true);
    FCalendar1->ShowSelectedMonth();
    MarkHoursForDate();
    ShowServerStatus("Downloading..OK", 1000);
    const int day = FCalendar1->SelectedDay();
    // The tree is cached by day of month only, so the cache holds one month; MonthStep clears it.
    if (day >= 1 && day <= 31) dayTreeCache_[day - 1] = tree_;
    // A paused playback is stopped through the Stop button path once the tree reloads.
    if (LABEL_Status->Caption() == "PAUSE") IMAGEBTN_StopClick();
}

// The calendar is disabled until the click is handled, so no second click or hour change runs
// meanwhile.
void Treeldesk::FCalendar1DrawGrid1Click() {
    FCalendar1->setEnabled(false);
    const std::string d = calendarDate();
    const RecorderDate date = RecorderDate::parse(d);
    if (d != clickedDate_) {
        // OnChange is detached while the list is replaced by the "Downloading" item, so the change
        // does not start playback; the hours arrive later through WM_INFO_STATUS.
        TREEVIEW_Show->OnChange = nullptr;
        TREEVIEW_Show->Clear();
        TREEVIEW_Show->addTopLevelItem(new QTreeWidgetItem(QStringList("Downloading")));
        TREEVIEW_Show->OnChange = [this](TObject*) { TREEVIEW_ShowChange(); };
        if (info_) info_->GetRecordHour(date.year, date.month, date.day);
    }
    clickedDate_ = d;
    // Any date other than the playing one just waits for its hours.
    if (d != playingDate_) {
        FCalendar1->setEnabled(true);
        return;
    }
    // The date being played clicked again: its tree back and the playing hour selected.
    const int h = currentHour_;
    const int day = date.day;
    if (day >= 1 && day <= 31 && dayTreeCache_[day - 1]) tree_ = *dayTreeCache_[day - 1];
    if (info_) info_->GetRecordMin(date.year, date.month, day, h);
    SelectHour(h);
    FCalendar1->setEnabled(true);
}

void Treeldesk::MonthStep(bool forward) {
    FCalendar1->setEnabled(false);
    if (forward)
        FCalendar1->SpeedButton2Click(FCalendar1);
    else
        FCalendar1->SpeedButton1Click(FCalendar1);
    // The cache is indexed only by day of month, so it is cleared whenever the month changes.
    for (auto& c : dayTreeCache_) c.reset();
    BUTTON_RefreshClick();
}

void Treeldesk::MarkHoursForDate() {
    hours_ = HourTable::forDate(tree_, FCalendar1->SelectedYear(), FCalendar1->SelectedMonth(),
                                FCalendar1->SelectedDay());
    FillHourList();
}

void Treeldesk::FillHourList() {
    TREEVIEW_Show->OnChange = nullptr;
    TREEVIEW_Show->Clear();
    for (const HourNode& node : fillHourList(hours_, splitCount_, paneCamera_)) {
        // Only the first five characters of a node's text are shown. A negative hour replaces the
        // text with "No Data".
        QString text = QString::fromStdString(node.text.substr(0, 5));
        if (node.starred) text += QString::fromUtf8(" \u2605");  // the star mark, as shown
        if (node.hour < 0) text = "No Data";
        auto* item = new QTreeWidgetItem(QStringList(text));
        // The hour and star are stored in the item for selectHourNode, SelectHour and
        // TREEVIEW_ShowChange to read back.
        item->setData(0, Qt::UserRole, node.hour);
        item->setData(0, Qt::UserRole + 1, node.starred);
        TREEVIEW_Show->addTopLevelItem(item);
    }
    TREEVIEW_Show->OnChange = [this](TObject*) { TREEVIEW_ShowChange(); };
}

// Picks the first item with both the hour and the star. OnChange stays attached here, so the
// selection can start playback through TREEVIEW_ShowChange. Returns false when no item matches.
bool Treeldesk::selectHourNode(int hour, bool starred) {
    for (int i = 0; i < TREEVIEW_Show->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = TREEVIEW_Show->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toInt() == hour &&
            item->data(0, Qt::UserRole + 1).toBool() == starred) {
            TREEVIEW_Show->SetSelected(item);
            return true;
        }
    }
    return false;
}

void Treeldesk::TREEVIEW_ShowChange() {
    QTreeWidgetItem* node = TREEVIEW_Show->Selected();
    // Changes are ignored while the calendar is disabled, which covers list edits during loads.
    if (!FCalendar1->isEnabled() || !node) return;
    // The suspension comes before any pane is stopped, so no tick tests a stopped pane.
    pacer_->suspend();
    // For a child node, or after the "No Data" check below, the pacer stays suspended and nothing
    // else changes.
    if (node->parent()) return;
    const std::string date = calendarDate();
    if (node->text(0) == "No Data" || node->data(0, Qt::UserRole).toInt() < 0) return;
    stopPanes(splitCount_);
    const int hour = node->data(0, Qt::UserRole).toInt();
    const bool starred = node->data(0, Qt::UserRole + 1).toBool();
    selectedHourText_ = std::to_string(hour);
    currentHour_ = pickedHour_ = hour;
    SCROLLBAR_timamap->setValue(1);
    pacer_->clearReadiness();
    strikes_.clear();
    daylightSlot_ = daylightSlotFor(hour, starred, hours_.repeatedHour);
    if (info_) {
        const RecorderDate day = RecorderDate::parse(date);
        info_->GetRecordMin(day.year, day.month, day.day, hour);
    }
    // The state and playingDate_ are set before openPanes, which reads playingDate_ for the day to
    // open.
    enterState(PLAYBACKSTATE_PLAY);
    playingDate_ = date;
    openPanes(hour, 0);
    // A shownHour_ of -1 lets the next frame time mark this hour through SelectHour.
    shownHour_ = -1;
    LoadMinuteMaps(hour);
    PaintBarsOfPanes();
}

void Treeldesk::SelectHour(int hour) {
    // Selecting the same hour again changes nothing once an hour has been selected.
    if (hourSelected_ && currentHour_ == hour && selectedHourText_ == std::to_string(hour)) return;
    hourSelected_ = true;
    currentHour_ = hour;
    selectedHourText_ = std::to_string(hour);
    // When the slot's tag is "at", the starred item of the repeated hour is the match instead of
    // the plain item.
    const bool second = tree_.daylightTags[std::clamp(daylightSlot_, 0, kHourSlots - 1)] == "at";
    for (int i = 0; i < TREEVIEW_Show->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = TREEVIEW_Show->topLevelItem(i);
        const int h = item->data(0, Qt::UserRole).toInt();
        const bool starred = item->data(0, Qt::UserRole + 1).toBool();
        const bool match = second && h == hours_.repeatedHour ? starred : (h == hour && !starred);
        item->setForeground(0, match ? QBrush(QColor(255, 220, 120)) : QBrush());
        if (!match) continue;
        // OnChange is detached around the selection so that marking an hour does not reopen the
        // panes.
        TREEVIEW_Show->OnChange = nullptr;
        TREEVIEW_Show->SetSelected(item);
        shownHour_ = hour;
        TREEVIEW_Show->OnChange = [this](TObject*) { TREEVIEW_ShowChange(); };
        LoadMinuteMaps(h);
        PaintBarsOfPanes();
    }
}

// Clears every map, then loads cameras 1 through cameraCount + 1, capped at kPaneCount; with
// cameraCount 4 that means cameras 1 to 5.
void Treeldesk::LoadMinuteMaps(int hour) {
    InfoSource source(info_.get());
    for (auto& m : minuteMaps_) m.clear();
    const std::string tag = tree_.daylightTags[std::clamp(daylightSlot_, 0, kHourSlots - 1)];
    const int last = std::min(tree_.cameraCount + 1, kPaneCount);
    for (int c = 1; c <= last; ++c)
        minuteMaps_[c - 1] = loadMinuteMap(source, tree_, c, playingDate_, hour, tag);
}

void Treeldesk::paintMinuteBar(int bar, int camera) {
    // Only four bars exist. A camera outside 1 to kPaneCount is painted with an empty map and has
    // set to false.
    if (bar < 0 || bar >= 4) return;
    TImagePlus* image = IMAGE_Track[bar];
    const bool has = camera >= 1 && camera <= kPaneCount;
    static const std::string none;
    reeldesk::paintMinuteBar(image->DibBits(), image->Picture().Width(), image->Picture().Height(),
                             has ? minuteMaps_[camera - 1] : none, has);
    image->Invalidate();
}

void Treeldesk::PaintBarsOfPanes() {
    // Bars follow the first panes, up to four. A camera with no recordings is painted as no
    // camera.
    for (int k = 0; k < std::min(splitCount_, 4); ++k) {
        const int c = paneCamera_[k];
        const bool ok = c >= 1 && c <= kPaneCount && tree_.hasRecordings[c - 1];
        paintMinuteBar(k, ok ? c : kNoCamera);
    }
}

// Position p shows panes p-1 to p+2 with captions CHp to CH(p+3); for example, p 1 shows panes 0
// to 3 as CH1 to CH4. Panes past kPaneCount get no camera.
void Treeldesk::SCROLLBAR_timamapChange(int p) {
    for (int k = 0; k < 4; ++k) {
        const int pane = p - 1 + k;
        paintMinuteBar(k, pane < kPaneCount ? paneCamera_[pane] : kNoCamera);
        LABEL_ch[k]->SetCaption("CH" + std::to_string(p + k));
    }
}

void Treeldesk::SetPaneCameras(const PaneCameras& cameras) {
    paneCamera_ = cameras;
    // Duplicates are cleared before sorting and counting, so shownPanes_ and the pacer's count
    // describe the final list.
    clearDuplicateCameras(paneCamera_);
    sortPaneCameras(paneCamera_, splitCount_);
    shownPanes_ = countShownPanes(paneCamera_, splitCount_);
    pacer_->setShownPanes(shownPanes_);
    // The hour list depends on the pane cameras, so it is rebuilt.
    FillHourList();
}

}  // namespace reeldesk
