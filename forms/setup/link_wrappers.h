// The setup form's hold on the recorder link controls: what its start-up and its load and save
// flow call (ConfigLink, InfoLink), and the wrappers TCVovuraDadiv and TCRemoteInfo that carry the
// calls to the real controls, created through the registry. Tests give the form fakes instead.
//
// Contract: GUI thread. The configuration control raises OnLoadConfig / OnSaveConfig inside Load
// and Save, before they return; the wrappers hand them to the form's handlers on the same stack.
#pragma once

#include <functional>
#include <string>

#include "controls/link/remote_info.h"
#include "controls/link/vovura_dadiv.h"
#include "platform/com/host.h"
#include "platform/forms/events.h"

namespace configdesk {

class ConfigLink : public nvr::forms::TObject {
public:
    virtual void ConnectTo(const std::string& host, int port, const std::string& user,
                           const std::string& password) = 0;
    // E_FAIL without an event when the control refuses the recorder's API version.
    virtual HRESULT Load() = 0;
    virtual HRESULT Save() = 0;
    // "" when the attribute cannot be read.
    virtual std::string GetCameras(const std::string& attr) = 0;
    // The control itself, for the pages (null for a fake).
    virtual IVovuraDadiv* control() const { return nullptr; }

    std::function<void(TObject* sender, LONG code)> OnLoadConfig;
    std::function<void(TObject* sender, LONG code)> OnSaveConfig;
};

class InfoLink : public nvr::forms::TObject {
public:
    virtual void ConnectTo(const std::string& host, int port, const std::string& user,
                           const std::string& password) = 0;
    virtual void GetInfo(LONG type) = 0;
    // "" when the item is unknown or nothing was fetched.
    virtual std::string GetInformationValue(const std::string& item) = 0;
    virtual std::string DvrProduct() = 0;
    virtual std::string DvrVersion() = 0;
    virtual LONG DvrAudioChannel() = 0;
    // The UpdateStatus of the last query (UpdateConnectFailed: the recorder did not answer).
    virtual LONG LastUpdateStatus() = 0;
    virtual IRemoteInfo* control() const { return nullptr; }
};

// The configuration control `VovuraDadiv1`. A wrapper whose control could not be created
// answers every call as a failed one (Load raises TransferConnectFailed).
class TCVovuraDadiv : public ConfigLink {
public:
    TCVovuraDadiv();
    ~TCVovuraDadiv() override;
    bool created() const { return static_cast<bool>(itf_); }

    void ConnectTo(const std::string& host, int port, const std::string& user,
                   const std::string& password) override;
    HRESULT Load() override;
    HRESULT Save() override;
    std::string GetCameras(const std::string& attr) override;
    IVovuraDadiv* control() const override { return itf_.get(); }

private:
    nvr::HostedControl control_;
    nvr::ComPtr<IVovuraDadiv> itf_;
    nvr::ComPtr<nvr::EventSink> sink_;
};

// The information control `RemoteInfo1`.
class TCRemoteInfo : public InfoLink {
public:
    TCRemoteInfo();
    ~TCRemoteInfo() override;
    bool created() const { return static_cast<bool>(itf_); }

    void ConnectTo(const std::string& host, int port, const std::string& user,
                   const std::string& password) override;
    void GetInfo(LONG type) override;
    std::string GetInformationValue(const std::string& item) override;
    std::string DvrProduct() override;
    std::string DvrVersion() override;
    LONG DvrAudioChannel() override;
    LONG LastUpdateStatus() override;
    IRemoteInfo* control() const override { return itf_.get(); }

private:
    nvr::HostedControl control_;
    nvr::ComPtr<IRemoteInfo> itf_;
};

}  // namespace configdesk
