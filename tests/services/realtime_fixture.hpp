#pragma once
// A realtime core on a virtual clock with a sink that keeps what each client
// was sent, so tests read answers the way a client would.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "services/protocol/auth_token.hpp"
#include "services/realtime/core.hpp"

namespace ludo::testing {

namespace rt = ludo::protocol::rt;
using realtime::ClientId;

inline const std::string kTestSecret(32, 'k');
inline constexpr int64_t kTestUnixNow = 1'800'000'000;

struct RecordingSink : realtime::Sink {
    std::map<ClientId, std::vector<rt::ServerMessage>> inbox;
    std::set<ClientId> dropped;
    void send(const ClientId* to, size_t count, const rt::ServerMessage& m, bool) override {
        for (size_t i = 0; i < count; ++i) inbox[to[i]].push_back(m);
    }
    void drop(ClientId client) override { dropped.insert(client); }
};

template <class T>
std::vector<T> only(const std::vector<rt::ServerMessage>& messages) {
    std::vector<T> out;
    for (const auto& m : messages)
        if (const T* t = std::get_if<T>(&m)) out.push_back(*t);
    return out;
}

inline rt::CreateRoom roomNamed(const std::string& name, int maxMembers = 4, rt::Props props = {},
                         std::vector<std::string> lobbyKeys = {}) {
    rt::CreateRoom r;
    r.name = name;
    r.maxMembers = maxMembers;
    r.properties = std::move(props);
    r.lobbyKeys = std::move(lobbyKeys);
    return r;
}

// A room request of exactly `bytes` bytes on the wire, its size made up by
// two string properties within the default value bound.
inline rt::CreateRoom createOfSize(const std::string& name, size_t bytes) {
    rt::CreateRoom m;
    m.name = name;
    m.maxMembers = 4;
    for (size_t pad = 0; pad < bytes; ++pad) {
        m.properties = {{"a", std::string(pad / 2, 'a')}, {"b", std::string(pad - pad / 2, 'b')}};
        if (rt::encode(m).size() >= bytes) break;
    }
    EXPECT_EQ(rt::encode(m).size(), bytes);
    return m;
}

class RealtimeCoreTest : public ::testing::Test {
protected:
    static constexpr const char* kApp = "realtime-app";

    explicit RealtimeCoreTest(realtime::Limits limits = {}) {
        realtime::CoreOptions o;
        o.appId = kApp;
        o.signer = signer;
        o.limits = limits;
        // Two versions served, to show they never meet; tables give each case a version of its own.
        o.gameVersions = {"1.3", "1.4"};
        for (int i = 0; i < 64; ++i) o.gameVersions.push_back("v" + std::to_string(i));
        o.unixClock = [] { return kTestUnixNow; };
        core = std::make_unique<realtime::Core>(std::move(o), sink);
    }

    std::string token(const std::string& user, const std::string& app = kApp, int64_t ttl = 3600) const {
        return signer->issue(user, app, ttl, kTestUnixNow);
    }
    ClientId open() {
        ClientId id = nextId++;
        core->connected(id, now);
        return id;
    }
    void send(ClientId id, const rt::ClientMessage& m) {
        std::string bytes = rt::encode(m);
        core->receivedBytes(id, bytes.data(), bytes.size(), now);
    }
    // What the lobby listeners of id hear at the next lobby tick, with everything else it was sent.
    std::vector<rt::ServerMessage> takeAfterLobbyTick(ClientId id) {
        core->flushLobby();
        return take(id);
    }
    std::vector<rt::ServerMessage> take(ClientId id) {
        auto out = std::move(sink.inbox[id]);
        sink.inbox[id].clear();
        return out;
    }
    ClientId login(const std::string& name, const std::string& version = "1.4") {
        ClientId id = open();
        send(id, rt::Authenticate{kApp, version, "eu", name, token(name)});
        auto got = take(id);
        EXPECT_EQ(got.size(), 1u);
        EXPECT_TRUE(!got.empty() && std::holds_alternative<rt::ConnectedToMaster>(got[0])) << name;
        return id;
    }
    // Creates a room and forgets the answers.
    ClientId host(const std::string& name, rt::CreateRoom room, const std::string& version = "1.4") {
        ClientId id = login(name, version);
        send(id, room);
        auto joined = only<rt::JoinedRoom>(take(id));
        EXPECT_EQ(joined.size(), 1u) << "creating " << room.name;
        return id;
    }
    rt::JoinedRoom joinedRoom(ClientId id) {
        auto joined = only<rt::JoinedRoom>(take(id));
        EXPECT_EQ(joined.size(), 1u);
        return joined.empty() ? rt::JoinedRoom{} : joined[0];
    }
    std::optional<rt::OperationFailed> failure(ClientId id) {
        auto f = only<rt::OperationFailed>(take(id));
        if (f.empty()) return std::nullopt;
        return f.back();
    }

    std::shared_ptr<const protocol::TokenSigner> signer = std::make_shared<protocol::TokenSigner>(kTestSecret);
    RecordingSink sink;
    std::unique_ptr<realtime::Core> core;
    double now = 100;
    ClientId nextId = 1;
};

}  // namespace ludo::testing
