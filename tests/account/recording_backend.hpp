/*
 * Stands in for the online backend by noting each user data request at once and holding back its
 * callbacks. updateUserData and getUserData both push a closure onto pending_, which turns a
 * success flag into either the ok or the fail callback. answerAll runs these closures in the order
 * the requests came, so until then a test can look at the game with a request still under way. The
 * other requests drop their callbacks, so code that waits for one of those answers waits for good.
 */
#pragma once
// A backend that only remembers what the game asked of it and answers when the
// test says so, the way the real one answers from the device's service().
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/backend.hpp"

namespace ludo::test {

class RecordingBackend : public platform::BackendClient {
public:
    struct Update {
        std::map<std::string, std::string> changes;
        bool publicVisibility = false;
    };
    std::vector<Update> updates;
    std::vector<std::string> userDataReads;

    // Answers every waiting call: success, or failure with this message.
    void answerAll(bool ok, const std::string& message = "Backend down") {
        // The queue is moved out before any callback runs, because a callback may send a new
        // request. That one lands in pending_ and waits for the next answerAll instead of changing
        // the queue under the loop. The clear is needed since a moved-from deque has no specified
        // content.
        auto waiting = std::move(pending_);
        pending_.clear();
        for (auto& w : waiting) w(ok, message);
    }
    size_t waiting() const { return pending_.size(); }

    // What getUserData answers when it succeeds.
    platform::UserData stored;

    void updateUserData(const std::map<std::string, std::string>& changes, bool publicVisibility, platform::Done ok,
                        platform::Fail fail) override {
        updates.push_back({changes, publicVisibility});
        // ok and fail are captured by copy, since the closure outlives this call.
        pending_.push_back([ok, fail](bool good, const std::string& m) {
            if (good)
                ok();
            else
                fail(platform::BackendError{1, "ServiceUnavailable", m});
        });
    }
    void getUserData(const std::string& playerId, platform::Ok<platform::UserData> ok, platform::Fail fail) override {
        userDataReads.push_back(playerId);
        // stored is read through this when the answer is given, not when it is asked for, so a
        // test may still fill it after the request. The same data answers for any playerId.
        pending_.push_back([this, ok, fail](bool good, const std::string& m) {
            if (good)
                ok(stored);
            else
                fail(platform::BackendError{1, "AccountNotFound", m});
        });
    }

    // Nothing else is asked for by the record and the seats.
    void loginWithCustomId(const std::string&, bool, platform::Ok<platform::LoginResult>, platform::Fail) override {}
    void loginWithFacebook(const std::string&, bool, platform::Ok<platform::LoginResult>, platform::Fail) override {}
    void loginWithEmail(const std::string&, const std::string&, platform::Ok<platform::LoginResult>,
                        platform::Fail) override {}
    void registerWithEmail(const std::string&, const std::string&, platform::Ok<platform::LoginResult>,
                           platform::Fail) override {}
    void linkFacebook(const std::string&, bool, platform::Done, platform::Fail) override {}
    void sendRecoveryEmail(const std::string&, platform::Done, platform::Fail) override {}
    void updateDisplayName(const std::string&, platform::Done, platform::Fail) override {}
    void getFriendsList(bool, platform::Ok<std::vector<platform::FriendInfo>>, platform::Fail) override {}
    void addFriend(const std::string&, platform::Done, platform::Fail) override {}
    void removeFriend(const std::string&, platform::Done, platform::Fail) override {}
    void getRealtimeToken(const std::string&, platform::Ok<std::string>, platform::Fail) override {}
    // Reports a login from the start, so a test of the record needs no login step first.
    bool isLoggedIn() const override { return true; }
    std::string playerId() const override { return "ME"; }
    void logout() override {}
    // Delivers nothing, so running the device's frames never answers a request by accident.
    void service() override {}

private:
    std::deque<std::function<void(bool, const std::string&)>> pending_;
};

}  // namespace ludo::test
