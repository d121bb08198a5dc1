#pragma once
// A service in the same process. The hub owns the real service core and the
// clock; each client's messages reach the core, and the core's answers reach
// a client, only while that client is serviced. Devices of one process
// therefore meet on a virtual clock, the same way every run.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/clock.hpp"
#include "services/common/client_sink.hpp"
#include "services/protocol/wire_io.hpp"

namespace ludo::platform::local {

// The encoded messages of one hub, each shared by the boxes it went to. A message's storage
// goes back to the pool once every box it went to is done with it and is written over by a
// later message, so a hub in steady use encodes without allocating.
class PacketPool {
    struct Packet {
        std::string bytes;
        uint32_t holders = 0;
    };

public:
    // One holder's share of a packet: moved, never copied; the last one gone gives the packet
    // back to the pool.
    class Bytes {
    public:
        Bytes() = default;
        Bytes(Bytes&& o) noexcept : pool_(o.pool_), p_(o.p_) { o.p_ = nullptr; }
        Bytes& operator=(Bytes&& o) noexcept {
            if (this != &o) {
                reset();
                pool_ = o.pool_;
                p_ = o.p_;
                o.p_ = nullptr;
            }
            return *this;
        }
        Bytes(const Bytes&) = delete;
        Bytes& operator=(const Bytes&) = delete;
        ~Bytes() { reset(); }
        const std::string& operator*() const { return p_->bytes; }
        const std::string* operator->() const { return &p_->bytes; }
        explicit operator bool() const { return p_ != nullptr; }
        // Another share of the same packet.
        Bytes share() const {
            ++p_->holders;
            return Bytes(pool_, p_);
        }

    private:
        friend class PacketPool;
        Bytes(PacketPool* pool, Packet* p) : pool_(pool), p_(p) {}
        void reset() {
            if (p_ && --p_->holders == 0) pool_->recycle(p_);
            p_ = nullptr;
        }
        PacketPool* pool_ = nullptr;
        Packet* p_ = nullptr;
    };

    PacketPool() = default;
    PacketPool(const PacketPool&) = delete;
    PacketPool& operator=(const PacketPool&) = delete;

    // An empty packet to write one message into, with its first share.
    Bytes make(std::string*& out) {
        Packet* p;
        if (spare_.empty()) {
            all_.push_back(std::make_unique<Packet>());
            p = all_.back().get();
        } else {
            p = spare_.back();
            spare_.pop_back();
        }
        p->bytes.clear();
        p->holders = 1;
        out = &p->bytes;
        return Bytes(this, p);
    }
    size_t packets() const { return all_.size(); }

private:
    // A packet once made for something large would hold on to that much for good.
    static constexpr size_t kKeptCapacity = 4096;
    void recycle(Packet* p) {
        if (p->bytes.capacity() > kKeptCapacity) std::string().swap(p->bytes);
        spare_.push_back(p);
    }
    std::vector<std::unique_ptr<Packet>> all_;
    std::vector<Packet*> spare_;
};

template <class Core>
class LocalHub : private common::ClientSink<typename Core::Message> {
public:
    using Options = typename Core::Options;
    // One message as encoded once by the service: a message to the whole room is shared by
    // every member's box instead of copied into each.
    using Bytes = PacketPool::Bytes;
    struct Mailbox {
        std::deque<Bytes> inbox;
        bool closed = false;
    };

    LocalHub(Options options, Clock clock) : clock_(std::move(clock)) {
        core_ = std::make_unique<Core>(std::move(options), static_cast<common::ClientSink<typename Core::Message>&>(*this));
    }

    double now() const { return clock_(); }
    const Clock& clock() const { return clock_; }
    Core& core() { return *core_; }

    // The transport side, for the local clients.
    uint64_t attach() {
        uint64_t id = nextId_++;
        boxes_[id];
        core_->connected(id, now());
        input_ = true;
        return id;
    }
    void detach(uint64_t id) {
        keepAlive_.erase(id);
        auto it = boxes_.find(id);
        if (it == boxes_.end()) return;
        bool closed = it->second.closed;
        boxes_.erase(it);
        if (!closed) core_->disconnected(id);
        input_ = true;
    }
    void deliver(uint64_t id, const std::string& bytes) { deliver(box(id), id, bytes); }
    // The same for a client that kept its box from attach().
    void deliver(Mailbox* box, uint64_t id, const std::string& bytes) {
        if (!box || box->closed) return;
        double t = now();
        sweep(t);
        tick(t);
        core_->receivedBytes(id, bytes.data(), bytes.size(), t);
        input_ = true;
    }
    // Moves what waits for `id` into `out`; false once the service has closed the connection.
    bool collect(uint64_t id, std::vector<Bytes>& out) { return collect(box(id), out); }
    // The same for a client that kept its box from attach(): a box stays where it is until
    // its own client detaches, so the client need not look it up each time it is serviced.
    bool collect(Mailbox* box, std::vector<Bytes>& out) {
        advance();
        return take(box, out);
    }
    // collect() in its two halves: the service's time brought to the clock's (what a client
    // that quit or fell silent leaves behind reaches the boxes then), and the box emptied.
    void advance() {
        const double t = now();
        sweep(t);
        tick(t);
    }
    bool take(Mailbox* box, std::vector<Bytes>& out) {
        if (!box) return false;
        if (!box->inbox.empty()) {
            for (auto& bytes : box->inbox) out.push_back(std::move(bytes));
            box->inbox.clear();
        }
        return !box->closed;
    }
    bool pending(uint64_t id) const {
        auto it = boxes_.find(id);
        return it != boxes_.end() && (!it->second.inbox.empty() || it->second.closed);
    }
    static bool pending(const Mailbox* box) { return box && (!box->inbox.empty() || box->closed); }
    // The box of an attached client (null for an unknown one).
    Mailbox* box(uint64_t id) {
        auto it = boxes_.find(id);
        return it == boxes_.end() ? nullptr : &it->second;
    }
    // The client keeps itself alive without being serviced until `deadline`,
    // then goes as a client that quit would; stopped by stopKeepAlive().
    void keepAliveUntil(uint64_t id, double deadline) { keepAlive_[id] = deadline; }
    void stopKeepAlive(uint64_t id) { keepAlive_.erase(id); }

private:
    using Message = typename Core::Message;
    void send(const common::ClientId* to, size_t count, const Message& message, bool) override {
        Bytes bytes;
        for (size_t i = 0; i < count; ++i) {
            auto it = boxes_.find(to[i]);
            if (it == boxes_.end() || it->second.closed) continue;
            if (!bytes) {
                std::string* out = nullptr;
                bytes = packets_.make(out);
                protocol::encodeMessageInto(message, *out);
            }
            it->second.inbox.push_back(bytes.share());
        }
    }
    void drop(common::ClientId client) override {
        auto it = boxes_.find(client);
        if (it != boxes_.end()) it->second.closed = true;
    }
    // Every client of every device is serviced each frame, all at one moment of the clock. A
    // tick at a moment the core has already ticked at, with nothing come in since, finds
    // nothing new (a client's last sign of life and its sign-in only move forwards, and what a
    // tick itself changes it also sends), so it is left out.
    void tick(double t) {
        if (t == lastTick_ && !input_) return;
        lastTick_ = t;
        input_ = false;
        core_->tick(t);
    }
    void sweep(double t) {
        if (keepAlive_.empty()) return;  // nobody in the background: most of the time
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
            input_ = true;
        }
    }

    Clock clock_;
    PacketPool packets_;  // before the boxes and the core, so it outlives every share they hold
    std::unique_ptr<Core> core_;
    std::unordered_map<uint64_t, Mailbox> boxes_;
    std::unordered_map<uint64_t, double> keepAlive_;
    uint64_t nextId_ = 1;
    double lastTick_ = -1;
    bool input_ = false;  // the core has heard something since its last tick
};

// The client end of a hub, under a session that speaks the service's
// protocol; the concrete client adds only how its session hands over bytes.
template <class Session, class Core>
class LocalClient : public Session {
public:
    // The session reads the hub's own clock, not the hub: asked every frame, one call less.
    explicit LocalClient(std::shared_ptr<LocalHub<Core>> hub) : Session(hub->clock()), hub_(std::move(hub)) {}
    ~LocalClient() override { close(); }

protected:
    bool openTransport() override {
        id_ = hub_->attach();
        box_ = hub_->box(id_);
        upPending_ = true;
        return true;
    }
    void closeTransport() override { close(); }
    void pumpTransport() override {
        if (!id_) return;
        if (upPending_) {
            upPending_ = false;
            this->transportUp();
            return;  // the sign-in goes out with the flush that follows
        }
        hub_->advance();
        if (box_ && !LocalHub<Core>::pending(box_)) return;  // most frames: nothing came, still open
        // The list is this call's alone while it is read (a listener may service this client
        // again meanwhile, and that call then starts a list of its own).
        std::vector<typename LocalHub<Core>::Bytes> arrived = std::move(arrived_);
        bool open = hub_->take(box_, arrived);
        for (const auto& bytes : arrived) {
            if (!id_) break;  // a listener disconnected meanwhile
            this->bytesArrived(bytes->data(), bytes->size());
        }
        arrived.clear();
        arrived_ = std::move(arrived);
        if (!open && id_) this->transportDown("the service closed the connection");
    }
    bool transportBusy() const override { return upPending_ || (id_ && LocalHub<Core>::pending(box_)); }

    void deliver(const std::string& bytes) {
        if (id_) hub_->deliver(box_, id_, bytes);
    }
    LocalHub<Core>& hub() { return *hub_; }
    uint64_t id() const { return id_; }

private:
    void close() {
        if (id_) hub_->detach(id_);
        id_ = 0;
        box_ = nullptr;
        upPending_ = false;
    }

    std::shared_ptr<LocalHub<Core>> hub_;
    uint64_t id_ = 0;
    typename LocalHub<Core>::Mailbox* box_ = nullptr;  // the hub's box for id_, kept from attach
    std::vector<typename LocalHub<Core>::Bytes> arrived_;  // kept empty between calls, for its storage
    bool upPending_ = false;
};

}  // namespace ludo::platform::local
