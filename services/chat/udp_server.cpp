#include "services/chat/udp_server.hpp"

namespace ludo::chat {

struct UdpServer::Impl {
    UdpServerOptions options;
};

UdpServer::UdpServer(UdpServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}
UdpServer::~UdpServer() { stop(); }

bool UdpServer::start(std::string* error) {
    if (error) *error = "chat service transport is not built yet";
    return false;
}
uint16_t UdpServer::port() const { return impl_->options.port; }
void UdpServer::stop() {}

}  // namespace ludo::chat
