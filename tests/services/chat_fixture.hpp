/*
 * Tests drive the chat core directly: open() hands out a client id, send() encodes a message and
 * feeds its bytes to the core, and the answers collect in the sink until take() removes them.
 * Signing and the core's unix clock share one fixed time, so a token's age does not depend on when
 * the tests run. `now` is a separate clock that stands still until a test moves it.
 */
#pragma once
// A chat core on a virtual clock whose sink keeps what each client was sent.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "services/chat/core.hpp"
#include "services/protocol/auth_token.hpp"

namespace ludo::testing {

namespace cw = ludo::protocol::chat;

inline const std::string kChatSecret(32, 'c');
inline constexpr int64_t kChatUnixNow = 1'800'000'000;

struct ChatRecordingSink : chat::Sink {
    std::map<chat::ClientId, std::vector<cw::ServerMessage>> inbox;
    std::set<chat::ClientId> dropped;
    void send(const chat::ClientId* to, size_t count, const cw::ServerMessage& m, bool) override {
        for (size_t i = 0; i < count; ++i) inbox[to[i]].push_back(m);
    }
    void drop(chat::ClientId client) override { dropped.insert(client); }
};

template <class T>
std::vector<T> onlyChat(const std::vector<cw::ServerMessage>& messages) {
    std::vector<T> out;
    for (const auto& m : messages)
        if (const T* t = std::get_if<T>(&m)) out.push_back(*t);
    return out;
}

class ChatCoreTest : public ::testing::Test {
protected:
    static constexpr const char* kChatApp = "chat-app";
    static constexpr const char* kRealtimeApp = "realtime-app";

    explicit ChatCoreTest(chat::Limits limits = {}) {
        chat::CoreOptions o;
        o.appId = kChatApp;
        o.alsoAcceptAppIds = {kRealtimeApp};
        // signer and sink have default initialisers, so both are ready before this constructor
        // body runs.
        o.signer = signer;
        o.limits = limits;
        o.unixClock = [] { return kChatUnixNow; };
        core = std::make_unique<chat::Core>(std::move(o), sink);
    }

    // The default app is the realtime one, so online() connects to kChatApp with a token that
    // passes through alsoAcceptAppIds.
    std::string token(const std::string& user, const std::string& app = kRealtimeApp, int64_t ttl = 3600) const {
        return signer->issue(user, app, ttl, kChatUnixNow);
    }
    chat::ClientId open() {
        chat::ClientId id = nextId++;
        core->connected(id, now);
        return id;
    }
    void send(chat::ClientId id, const cw::ClientMessage& m) {
        std::string bytes = cw::encode(m);
        core->receivedBytes(id, bytes.data(), bytes.size(), now);
    }
    std::vector<cw::ServerMessage> take(chat::ClientId id) {
        auto out = std::move(sink.inbox[id]);
        // A moved-from vector has no promised content, so the clear is what makes the inbox empty.
        sink.inbox[id].clear();
        return out;
    }
    // Connected and online, with the answers forgotten.
    chat::ClientId online(const std::string& user, int status = chat::kOnline) {
        chat::ClientId id = open();
        send(id, cw::Connect{kChatApp, "1.4", "eu", user, token(user)});
        auto got = take(id);
        EXPECT_EQ(onlyChat<cw::Connected>(got).size(), 1u) << user;
        // The sign-in answers are taken before this, so anything the status change sends back to
        // this client stays in its inbox.
        if (status != chat::kOffline) send(id, cw::SetStatus{status, ""});
        return id;
    }
    std::vector<std::pair<std::string, int32_t>> statuses(chat::ClientId id) {
        std::vector<std::pair<std::string, int32_t>> out;
        // take() empties the whole inbox, so messages of other types are lost here.
        for (const auto& u : onlyChat<cw::StatusUpdate>(take(id))) out.emplace_back(u.user, u.status);
        return out;
    }

    std::shared_ptr<const protocol::TokenSigner> signer = std::make_shared<protocol::TokenSigner>(kChatSecret);
    ChatRecordingSink sink;
    std::unique_ptr<chat::Core> core;
    double now = 100;
    chat::ClientId nextId = 1;
};

}  // namespace ludo::testing
