#include "services/realtime/udp_server.hpp"

namespace ludo::realtime {

struct UdpServer::Impl {
    UdpServerOptions options;
};

UdpServer::UdpServer(UdpServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}
UdpServer::~UdpServer() { stop(); }

bool UdpServer::start(std::string* error) {
    if (error) *error = "realtime service transport is not built yet";
    return false;
}
uint16_t UdpServer::port() const { return impl_->options.port; }
void UdpServer::stop() {}

}  // namespace ludo::realtime
