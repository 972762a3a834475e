// What the pages' end-to-end tests share: the setup form opened in the page host, offscreen,
// against a stand-in recorder of the test's own (an optional model written to its product file,
// optional files of the recorder's own written before it starts, such as its camera count),
// message boxes answered and recorded, and xmllint over the recorder's files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTabWidget>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "forms/setup/demo/demo_recorder.h"
#include "platform/base/tests/run_command.h"
#include "platform/window/message_box.h"
#include "tools/pagehost/page_host.h"

namespace configdesk::testing_support {

// The text xmllint gives for an XPath over file (empty when it finds nothing: xmllint's status
// 10).
inline std::string xpath(const std::string& file, const std::string& expression) {
    const nvr::testing::CommandRun ran =
        nvr::testing::runCommand("xmllint --xpath '" + expression + "' '" + file + "' 2>/dev/null");
    if (ran.status != 0 && ran.status != 10) ADD_FAILURE() << "xmllint on " << file << ": " << ran;
    return nvr::testing::trimEnd(ran.output);
}

// The string value of an XPath over file (empty when it finds nothing).
inline std::string xmlValue(const std::string& file, const std::string& expression) {
    return xpath(file, "string(" + expression + ")");
}

class PageSession {
public:
    // files: path under the recorder's root (starting with '/') -> content; seed: how the
    // recorder seeds its configuration (its API version is apiVersion).
    PageSession(const std::string& name, const std::string& apiVersion,
                const std::string& product = "",
                const std::map<std::string, std::string>& files = {},
                standin::ConfigServiceOptions seed = {})
        : root_(root(name)) {
        std::filesystem::remove_all(root_);
        if (!product.empty()) {
            std::filesystem::create_directories(root_ + "/opt/qm/etc/kpl2");
            std::ofstream(root_ + "/opt/qm/etc/kpl2/product") << product << "\n";
        }
        for (const auto& [path, content] : files) {
            const std::filesystem::path file = root_ + path;
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << content;
        }
        registered_ = registerSetupServers(&error);
        setenv("NVR_ANSI_CODE_PAGE", "1252", 1);
        previous_ = nvr::setMessageBoxHook([this](const nvr::MessageBoxCall& call) {
            messages.push_back(call.text);
            return call.type == MB_YESNO ? IDNO : IDOK;
        });
        seed.rmapiVersion = apiVersion;
        recorder_ = std::make_unique<DemoRecorder>(root_, seed);
        if (!registered_ || !recorder_->running()) return;
        host_ = std::make_unique<nvr::PageHost>(recorder_->pageUrl());
        if (host_->open("ConfigDeskProj1.configdesk", {}, 815, 604) != S_OK) return;
        host_->show();
        form_ = host_->control().widget();
    }
    ~PageSession() {
        if (form_) host_->control().close();
        host_.reset();
        recorder_.reset();
        nvr::setMessageBoxHook(previous_);
        unsetenv("NVR_ANSI_CODE_PAGE");
    }
    PageSession(const PageSession&) = delete;
    PageSession& operator=(const PageSession&) = delete;

    // Null when the form could not be opened (error says why when the servers failed).
    QWidget* form() const { return form_; }
    DemoRecorder& recorder() { return *recorder_; }
    // Makes the page that holds child the current page, as a click on its tab does.
    void showPageOf(QWidget* child) {
        auto* tabs = form_->findChild<QTabWidget*>("PAGECONTROL_Main");
        for (QWidget* w = child; w && tabs; w = w->parentWidget()) {
            if (tabs->indexOf(w) >= 0) {
                tabs->setCurrentIndex(tabs->indexOf(w));
                return;
            }
        }
    }
    void showPage(int index) {
        if (auto* tabs = form_->findChild<QTabWidget*>("PAGECONTROL_Main"))
            tabs->setCurrentIndex(index);
    }

    std::vector<std::string> messages;
    std::string error;

private:
    static std::string root(const std::string& name) {
        const char* base = getenv("SUITE_TEST_SCRATCH");
        return std::string(base ? base : "/tmp") + "/" + name;
    }

    std::string root_;
    bool registered_ = false;
    nvr::MessageBoxHook previous_;
    std::unique_ptr<DemoRecorder> recorder_;
    std::unique_ptr<nvr::PageHost> host_;
    QWidget* form_ = nullptr;
};

}  // namespace configdesk::testing_support
