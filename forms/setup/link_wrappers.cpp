/*
 * Wraps the two registry-created link controls. Each constructor creates its control and keeps a
 * typed interface only on success. Every call then checks that interface, so a wrapper without a
 * control answers with empty strings, zero or UpdateIdle. The configuration wrapper also connects
 * an event sink whose two handlers pass the control's load and save results to OnLoadConfig and
 * OnSaveConfig. With no control, Load and Save raise TransferConnectFailed themselves, so the
 * form's handler still runs.
 */
#include "forms/setup/link_wrappers.h"

namespace configdesk {

namespace {

// The text of a returned string, which it frees.
std::string take(BSTR value) {
    // A null BSTR (no interface, or a call that set nothing) gives an empty string. A non-null one
    // is freed after its text has been copied out.
    std::string text = value ? nvr::bstrToUtf8Len(value) : std::string();
    if (value) SysFreeString(value);
    return text;
}

}  // namespace

TCVovuraDadiv::TCVovuraDadiv() {
    if (FAILED(control_.create("livewall.VovuraDadiv.1", nullptr))) return;
    itf_ = control_.as<IVovuraDadiv>();
    // If the sink cannot be made, the interface is still kept: Load and Save reach the control,
    // but no result event is forwarded to the form.
    if (FAILED(nvr::EventSink::create(sink_, DIID__IVovuraDadivEvents))) return;
    sink_->on(DISPID_OnLoadConfig,
              [this](int32_t code) { nvr::forms::fire(OnLoadConfig, this, code); });
    sink_->on(DISPID_OnSaveConfig,
              [this](int32_t code) { nvr::forms::fire(OnSaveConfig, this, code); });
    control_.advise(sink_.get());
}

TCVovuraDadiv::~TCVovuraDadiv() {
    itf_.reset();
    control_.close();
}

void TCVovuraDadiv::ConnectTo(const std::string& host, int port, const std::string& user,
                              const std::string& password) {
    if (itf_)
        itf_->ConnectTo(nvr::Bstr(host).get(), port, nvr::Bstr(user).get(),
                        nvr::Bstr(password).get());
}

HRESULT TCVovuraDadiv::Load() {
    if (!itf_) {
        nvr::forms::fire(OnLoadConfig, this, TransferConnectFailed);
        // Returns S_OK after raising the event, so the caller handles the failure through
        // OnLoadConfig as it would a real load result.
        return S_OK;
    }
    return itf_->Load();
}

HRESULT TCVovuraDadiv::Save() {
    if (!itf_) {
        nvr::forms::fire(OnSaveConfig, this, TransferConnectFailed);
        return S_OK;
    }
    return itf_->Save();
}

std::string TCVovuraDadiv::GetCameras(const std::string& attr) {
    BSTR value = nullptr;
    if (itf_) itf_->GetCameras(nvr::Bstr(attr).get(), &value);
    return take(value);
}

TCRemoteInfo::TCRemoteInfo() {
    if (SUCCEEDED(control_.create("livewall.RemoteInfo.1", nullptr)))
        itf_ = control_.as<IRemoteInfo>();
}

TCRemoteInfo::~TCRemoteInfo() {
    itf_.reset();
    control_.close();
}

void TCRemoteInfo::ConnectTo(const std::string& host, int port, const std::string& user,
                             const std::string& password) {
    if (itf_)
        itf_->ConnectTo(nvr::Bstr(host).get(), port, nvr::Bstr(user).get(),
                        nvr::Bstr(password).get());
}

void TCRemoteInfo::GetInfo(LONG type) {
    if (itf_) itf_->GetInfo(type);
}

std::string TCRemoteInfo::GetInformationValue(const std::string& item) {
    BSTR value = nullptr;
    if (itf_) itf_->GetInformationValue(nvr::Bstr(item).get(), &value);
    return take(value);
}

std::string TCRemoteInfo::DvrProduct() {
    BSTR value = nullptr;
    if (itf_) itf_->get_DvrProduct(&value);
    return take(value);
}

std::string TCRemoteInfo::DvrVersion() {
    BSTR value = nullptr;
    if (itf_) itf_->get_DvrVersion(&value);
    return take(value);
}

LONG TCRemoteInfo::LastUpdateStatus() {
    // Without an interface the status reads as UpdateIdle.
    LONG code = UpdateIdle;
    if (itf_) itf_->get_LastUpdateStatus(&code);
    return code;
}

LONG TCRemoteInfo::DvrAudioChannel() {
    LONG count = 0;
    if (itf_) itf_->get_DvrAudioChannel(&count);
    return count;
}

}  // namespace configdesk
