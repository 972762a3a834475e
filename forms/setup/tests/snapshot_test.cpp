// TDVRSnapshot against the stand-in recorder's snapshot endpoint: the result of every failure
// mode, the watchdog, the crop, the refresh and its timer rules.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>

#include "forms/setup/demo/demo_recorder.h"
#include "forms/setup/dvr_snapshot.h"
#include "platform/window/gdi.h"

namespace {

using namespace configdesk;
using Clock = std::chrono::steady_clock;

// Runs the event loop until done() holds; false when the hang guard ran out first.
bool waitFor(const std::function<bool()>& done, int guardMs = 20000) {
    return configdesk::processEventsUntil(done, guardMs);
}

bool near(COLORREF bgr, unsigned rgb) {
    const int r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    const int R = (rgb >> 16) & 0xFF, G = (rgb >> 8) & 0xFF, B = rgb & 0xFF;
    return std::abs(r - R) < 24 && std::abs(g - G) < 24 && std::abs(b - B) < 24;
}

struct Picture {
    COLORREF topLeft, insideCrop, bottomRight;
};

class SnapshotTest : public testing::Test {
protected:
    void SetUp() override {
        const char* base = getenv("SUITE_TEST_SCRATCH");
        recorder_ =
            std::make_unique<DemoRecorder>(std::string(base ? base : "/tmp") + "/snapshot-root");
        ASSERT_TRUE(recorder_->running());
        snapshot_ = std::make_unique<TDVRSnapshot>(nullptr);
        snapshot_->ShowFlag = false;
        snapshot_->OnLoad = [this](nvr::forms::TObject*, int ret) { loads_.push_back(ret); };
        snapshot_->OnShow = [this](nvr::forms::TObject*) { ++shows_; };
        snapshot_->OnError = [this](nvr::forms::TObject*, int ret) { errors_.push_back(ret); };
        snapshot_->OnReceiveImage = [this](nvr::forms::TObject*, long dc) {
            const HDC hdc = static_cast<HDC>(dc);
            pictures_.push_back(
                {GetPixel(hdc, 40, 30), GetPixel(hdc, 300, 220), GetPixel(hdc, 319, 239)});
        };
    }
    void TearDown() override {
        snapshot_.reset();
        recorder_.reset();
    }
    void fault(const char* text) {
        standin::SnapshotFault f;
        ASSERT_TRUE(standin::SnapshotFault::parse(text, f)) << text;
        recorder_->snapshot().setFault(f);
    }
    // Has the recorder make a large picture before a timed fetch asks for it.
    void prepareLarge(int width, int height) {
        httplib::Client client("127.0.0.1", recorder_->port());
        client.set_read_timeout(60, 0);
        auto reply = client.Get("/rmapi/misc/channel-snapshot?channel=0");
        ASSERT_TRUE(reply && reply->status == 200) << width << "x" << height;
    }
    void connect() { snapshot_->ConnectTo("127.0.0.1", recorder_->port(), "", ""); }
    // One tick, as the timer would run it.
    void tickOnce() {
        const int before = shows_;
        snapshot_->SetInterval(10);
        snapshot_->Play();
        ASSERT_TRUE(waitFor([&] { return shows_ > before; }));
        snapshot_->Pause();
    }

    std::unique_ptr<DemoRecorder> recorder_;
    std::unique_ptr<TDVRSnapshot> snapshot_;
    std::vector<int> loads_;
    std::vector<int> errors_;
    std::vector<Picture> pictures_;
    int shows_ = 0;
};

TEST_F(SnapshotTest, ConnectToReportsEachFailureAndStaysConnected) {
    struct Case {
        const char* fault;  // null: none
        int result;
        int status;
    };
    for (const Case& c :
         {Case{nullptr, SnapshotDone, 200}, Case{"status:401#1", SnapshotUnauthorized, 401},
          Case{"status:403#1", SnapshotForbidden, 403}, Case{"status:404#1", SnapshotNotFound, 404},
          Case{"status:400#1", SnapshotBadRequest, 400},
          Case{"status:500#1", SnapshotOtherStatus, 500}, Case{"not-jpeg#1", SnapshotDone, 200}}) {
        if (c.fault) fault(c.fault);
        loads_.clear();
        connect();
        EXPECT_EQ(loads_, std::vector<int>{c.result}) << (c.fault ? c.fault : "none");
        EXPECT_EQ(snapshot_->lastStatus(), c.status);
        EXPECT_TRUE(snapshot_->connected());
    }
    EXPECT_TRUE(pictures_.empty());  // the first picture is not shown

    standin::RefusingPort refusing;
    loads_.clear();
    snapshot_->ConnectTo("127.0.0.1", refusing.port(), "", "");
    EXPECT_EQ(loads_, std::vector<int>{SnapshotDone});
    EXPECT_EQ(snapshot_->lastStatus(), 0);
    EXPECT_TRUE(snapshot_->connected());
    EXPECT_TRUE(errors_.empty());
}

TEST_F(SnapshotTest, CropsLargePicturesAndExtendsSmallOnes) {
    connect();
    tickOnce();
    ASSERT_EQ(pictures_.size(), 1u);
    EXPECT_TRUE(near(pictures_[0].topLeft, standin::snapshotCornerColour(0)));
    EXPECT_TRUE(near(pictures_[0].bottomRight, 0x808080));

    fault("large:640x480");
    prepareLarge(640, 480);
    tickOnce();
    ASSERT_EQ(pictures_.size(), 2u);
    // The top-left quarter only: the corner's colour reaches well into the crop's far corner.
    EXPECT_TRUE(near(pictures_[1].insideCrop, standin::snapshotCornerColour(0)));
    EXPECT_TRUE(near(pictures_[1].topLeft, standin::snapshotCornerColour(0)));

    fault("large:160x120");
    prepareLarge(160, 120);
    tickOnce();
    ASSERT_EQ(pictures_.size(), 3u);
    EXPECT_EQ(pictures_[2].bottomRight, 0u);  // beyond the small picture: extended

    fault("large:4000x3000#2");
    prepareLarge(4000, 3000);
    tickOnce();
    ASSERT_EQ(pictures_.size(), 4u);
    EXPECT_TRUE(near(pictures_[3].insideCrop, standin::snapshotCornerColour(0)));
    EXPECT_TRUE(errors_.empty());
}

TEST_F(SnapshotTest, TheWatchdogEndsStalledPhases) {
    connect();
    for (const char* slow : {"slow-headers:2500#1", "slow-body:2500#1"}) {
        fault(slow);
        const auto start = Clock::now();
        tickOnce();
        const auto took = Clock::now() - start;
        // Timed out, not waited out: the recorder would have answered after 2.5 s.
        EXPECT_EQ(snapshot_->lastResult(), SnapshotTimedOut) << slow;
        EXPECT_GE(took, std::chrono::milliseconds(900)) << slow;
    }
    EXPECT_TRUE(pictures_.empty());
    // A pause shorter than the time-out is waited out.
    fault("slow-body:300#1");
    tickOnce();
    EXPECT_EQ(snapshot_->lastResult(), SnapshotDone);
    EXPECT_EQ(pictures_.size(), 1u);
}

TEST_F(SnapshotTest, ABodyCutShortIsNoPicture) {
    connect();
    standin::Fault drop;
    ASSERT_TRUE(standin::Fault::parse("drop@/rmapi/misc/channel-snapshot#1", drop));
    recorder_->server().setFault(drop);
    tickOnce();
    EXPECT_EQ(snapshot_->lastResult(), SnapshotException);
    EXPECT_TRUE(pictures_.empty());
}

TEST_F(SnapshotTest, RefreshGoesOnPastBadPicturesAndFollowsTheCamera) {
    connect();
    snapshot_->SetCameraNo(20);
    EXPECT_EQ(snapshot_->cameraNo(), 15);
    fault("not-jpeg#2");
    snapshot_->SetInterval(20);
    snapshot_->Play();
    ASSERT_TRUE(waitFor([&] { return pictures_.size() >= 2; }));
    snapshot_->Pause();
    EXPECT_FALSE(snapshot_->timerArmed());
    EXPECT_GE(shows_, 4);  // two dropped replies, then pictures
    EXPECT_TRUE(near(pictures_[0].topLeft, standin::snapshotCornerColour(15)));
    const std::vector<int> asked = recorder_->snapshot().channelsRequested();
    EXPECT_EQ(asked.front(), 0);  // ConnectTo's fetch, before the camera changed
    EXPECT_EQ(asked.back(), 15);
    EXPECT_EQ(snapshot_->requestPath(), "/rmapi/misc/channel-snapshot?channel=15");
    snapshot_->SetCameraNo(-1);
    EXPECT_EQ(snapshot_->cameraNo(), 0);
    EXPECT_TRUE(errors_.empty());
}

TEST_F(SnapshotTest, TimerRules) {
    snapshot_->SetInterval(5);
    EXPECT_EQ(snapshot_->interval(), 10);
    snapshot_->SetInterval(400000);
    EXPECT_EQ(snapshot_->interval(), 300000);

    // Play before ConnectTo: one tick, nothing fetched, not re-armed.
    snapshot_->SetInterval(10);
    snapshot_->Play();
    ASSERT_TRUE(waitFor([&] { return shows_ == 1; }));
    EXPECT_FALSE(snapshot_->timerArmed());
    EXPECT_EQ(recorder_->snapshot().requestCount(), 0);

    // An interval of 0: the next tick fetches once and does not re-arm.
    connect();
    snapshot_->SetInterval(0);
    EXPECT_TRUE(snapshot_->singleShot());
    snapshot_->Play();
    ASSERT_TRUE(waitFor([&] { return shows_ == 2; }));
    EXPECT_FALSE(snapshot_->timerArmed());
    EXPECT_EQ(recorder_->snapshot().requestCount(), 2);
    EXPECT_EQ(pictures_.size(), 1u);

    // Stop: later ticks fetch nothing until the next ConnectTo.
    snapshot_->SetInterval(10);
    snapshot_->Stop();
    EXPECT_FALSE(snapshot_->connected());
    snapshot_->Play();
    ASSERT_TRUE(waitFor([&] { return shows_ == 3; }));
    EXPECT_EQ(recorder_->snapshot().requestCount(), 2);
}

TEST_F(SnapshotTest, ADrawingFailureIsReportedAsSuch) {
    // No surface control is registered in this test's registry: drawing through it fails.
    snapshot_->ShowFlag = true;
    EXPECT_FALSE(snapshot_->hasSurface());
    connect();
    tickOnce();
    EXPECT_EQ(errors_, std::vector<int>{1});
}

}  // namespace
