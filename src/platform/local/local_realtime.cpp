#include "platform/local/local_realtime.hpp"

namespace ludo::platform::local {

LocalRealtimeHub::LocalRealtimeHub(Options options, std::function<double()> clock) : clock_(std::move(clock)) {
    realtime::CoreOptions core;
    core.appId = std::move(options.appId);
    core.signer = std::move(options.signer);
    core.limits = options.limits;
    core.nodeId = std::move(options.nodeId);
    core.unixClock = std::move(options.unixClock);
    core.log = std::move(options.log);
    core_ = std::make_unique<realtime::Core>(std::move(core), *this);
}

LocalRealtimeHub::~LocalRealtimeHub() = default;

uint64_t LocalRealtimeHub::attach() {
    uint64_t id = nextId_++;
    boxes_[id];
    core_->connected(id, now());
    return id;
}

void LocalRealtimeHub::detach(uint64_t id) {
    keepAlive_.erase(id);
    auto it = boxes_.find(id);
    if (it == boxes_.end()) return;
    bool closed = it->second.closed;
    boxes_.erase(it);
    if (!closed) core_->disconnected(id);
}

void LocalRealtimeHub::deliver(uint64_t id, const std::string& bytes) {
    auto it = boxes_.find(id);
    if (it == boxes_.end() || it->second.closed) return;
    double t = now();
    sweep(t);
    core_->tick(t);
    core_->receivedBytes(id, bytes.data(), bytes.size(), t);
}

void LocalRealtimeHub::keepAliveUntil(uint64_t id, double deadline) { keepAlive_[id] = deadline; }

void LocalRealtimeHub::stopKeepAlive(uint64_t id) { keepAlive_.erase(id); }

void LocalRealtimeHub::sweep(double t) {
    std::vector<uint64_t> expired;
    for (const auto& [id, deadline] : keepAlive_) {
        if (t >= deadline)
            expired.push_back(id);
        else
            core_->alive(id, t);
    }
    for (uint64_t id : expired) {
        keepAlive_.erase(id);
        auto it = boxes_.find(id);
        if (it == boxes_.end() || it->second.closed) continue;
        it->second.closed = true;
        core_->disconnected(id);
    }
}

bool LocalRealtimeHub::collect(uint64_t id, std::deque<std::string>& out) {
    sweep(now());
    core_->tick(now());
    auto it = boxes_.find(id);
    if (it == boxes_.end()) return false;
    for (auto& bytes : it->second.inbox) out.push_back(std::move(bytes));
    it->second.inbox.clear();
    return !it->second.closed;
}

bool LocalRealtimeHub::pending(uint64_t id) const {
    auto it = boxes_.find(id);
    return it != boxes_.end() && (!it->second.inbox.empty() || it->second.closed);
}

void LocalRealtimeHub::send(const realtime::ClientId* to, size_t count, const protocol::rt::ServerMessage& message,
                            bool) {
    std::string bytes = protocol::rt::encode(message);
    for (size_t i = 0; i < count; ++i) {
        auto it = boxes_.find(to[i]);
        if (it != boxes_.end() && !it->second.closed) it->second.inbox.push_back(bytes);
    }
}

void LocalRealtimeHub::drop(realtime::ClientId client) {
    auto it = boxes_.find(client);
    if (it != boxes_.end()) it->second.closed = true;
}

LocalRealtimeClient::LocalRealtimeClient(std::shared_ptr<LocalRealtimeHub> hub)
    : RealtimeSession([h = hub.get()] { return h->now(); }), hub_(std::move(hub)) {}

LocalRealtimeClient::~LocalRealtimeClient() { closeTransport(); }

bool LocalRealtimeClient::openTransport() {
    id_ = hub_->attach();
    upPending_ = true;
    return true;
}

void LocalRealtimeClient::sendBytes(const std::string& bytes, bool) {
    if (id_) hub_->deliver(id_, bytes);
}

void LocalRealtimeClient::closeTransport() {
    if (id_) hub_->detach(id_);
    id_ = 0;
    upPending_ = false;
}

void LocalRealtimeClient::pumpTransport() {
    if (!id_) return;
    if (upPending_) {
        upPending_ = false;
        transportUp();
        return;  // the authentication goes out with the flush that follows
    }
    std::deque<std::string> arrived;
    bool open = hub_->collect(id_, arrived);
    for (const auto& bytes : arrived) {
        if (!id_) return;  // a listener disconnected meanwhile
        bytesArrived(bytes.data(), bytes.size());
    }
    if (!open && id_) transportDown("the service closed the connection");
}

void LocalRealtimeClient::startBackgroundKeepAlive(double seconds) {
    if (id_) hub_->keepAliveUntil(id_, hub_->now() + seconds);
}

void LocalRealtimeClient::stopBackgroundKeepAlive() {
    if (id_) hub_->stopKeepAlive(id_);
}

bool LocalRealtimeClient::transportBusy() const { return upPending_ || (id_ && hub_->pending(id_)); }

}  // namespace ludo::platform::local
