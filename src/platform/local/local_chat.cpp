#include "platform/local/local_chat.hpp"

namespace ludo::platform::local {

LocalChatHub::LocalChatHub(Options options, std::function<double()> clock) : clock_(std::move(clock)) {
    chat::CoreOptions core;
    core.appId = std::move(options.appId);
    core.alsoAcceptAppIds = std::move(options.alsoAcceptAppIds);
    core.signer = std::move(options.signer);
    core.limits = options.limits;
    core.unixClock = std::move(options.unixClock);
    core.log = std::move(options.log);
    core_ = std::make_unique<chat::Core>(std::move(core), *this);
}

LocalChatHub::~LocalChatHub() = default;

uint64_t LocalChatHub::attach() {
    uint64_t id = nextId_++;
    boxes_[id];
    core_->connected(id, now());
    return id;
}

void LocalChatHub::detach(uint64_t id) {
    auto it = boxes_.find(id);
    if (it == boxes_.end()) return;
    bool closed = it->second.closed;
    boxes_.erase(it);
    if (!closed) core_->disconnected(id);
}

void LocalChatHub::deliver(uint64_t id, const std::string& bytes) {
    auto it = boxes_.find(id);
    if (it == boxes_.end() || it->second.closed) return;
    double t = now();
    core_->tick(t);
    core_->receivedBytes(id, bytes.data(), bytes.size(), t);
}

bool LocalChatHub::collect(uint64_t id, std::deque<std::string>& out) {
    core_->tick(now());
    auto it = boxes_.find(id);
    if (it == boxes_.end()) return false;
    for (auto& bytes : it->second.inbox) out.push_back(std::move(bytes));
    it->second.inbox.clear();
    return !it->second.closed;
}

bool LocalChatHub::pending(uint64_t id) const {
    auto it = boxes_.find(id);
    return it != boxes_.end() && (!it->second.inbox.empty() || it->second.closed);
}

void LocalChatHub::send(chat::ClientId to, const protocol::chat::ServerMessage& message) {
    auto it = boxes_.find(to);
    if (it != boxes_.end() && !it->second.closed) it->second.inbox.push_back(protocol::chat::encode(message));
}

void LocalChatHub::drop(chat::ClientId client) {
    auto it = boxes_.find(client);
    if (it != boxes_.end()) it->second.closed = true;
}

LocalChatClient::LocalChatClient(std::shared_ptr<LocalChatHub> hub)
    : ChatSession([h = hub.get()] { return h->now(); }), hub_(std::move(hub)) {}

LocalChatClient::~LocalChatClient() { closeTransport(); }

bool LocalChatClient::openTransport() {
    id_ = hub_->attach();
    upPending_ = true;
    return true;
}

void LocalChatClient::sendBytes(const std::string& bytes) {
    if (id_) hub_->deliver(id_, bytes);
}

void LocalChatClient::closeTransport() {
    if (id_) hub_->detach(id_);
    id_ = 0;
    upPending_ = false;
}

void LocalChatClient::pumpTransport() {
    if (!id_) return;
    if (upPending_) {
        upPending_ = false;
        transportUp();
        return;
    }
    std::deque<std::string> arrived;
    bool open = hub_->collect(id_, arrived);
    for (const auto& bytes : arrived) {
        if (!id_) return;
        bytesArrived(bytes.data(), bytes.size());
    }
    if (!open && id_) transportDown("the service closed the connection");
}

bool LocalChatClient::transportBusy() const { return upPending_ || (id_ && hub_->pending(id_)); }

}  // namespace ludo::platform::local
