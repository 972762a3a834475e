#include "controls/live/session/live_links.h"

#include "controls/live/session/control_link.h"
#include "controls/live/session/data_link.h"

namespace nvr::live {
namespace {

class HttpLinkFactory : public LinkFactory {
public:
    std::unique_ptr<ControlLinkApi> makeControlLink(const std::string& hostText) override {
        return std::make_unique<CControlLink>(hostText);
    }
    std::unique_ptr<DataLinkApi> makeDataLink(DataLinkParams params) override {
        return std::make_unique<CDataLink>(std::move(params));
    }
};

}  // namespace

std::shared_ptr<LinkFactory> httpLinkFactory() { return std::make_shared<HttpLinkFactory>(); }

}  // namespace nvr::live
