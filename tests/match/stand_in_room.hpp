/*
 * Answers the realtime client interface from memory, so that a test can play the other members of
 * a room. Events raised by the code under test pile up in a list and go no further; nothing is
 * echoed back to the listeners. Traffic the other way starts only when the test calls for a
 * delivery or a departure, and it reaches the listeners within that same call. The test fills in
 * the room state and the local number itself.
 */
#pragma once
// A room that exists only for the test: it lists its members and records what the game raises.
#include <algorithm>
#include <vector>

#include "platform/realtime.hpp"

namespace ludo::test {

class StandInRoom : public platform::RealtimeClient {
public:
    std::vector<platform::RealtimeListener*> listeners;
    platform::RoomState state;
    int local = 1;
    struct Raised {
        uint8_t code;
        platform::EventContent content;
    };
    std::vector<Raised> raised;
    float keepAlive = 0;

    void addListener(platform::RealtimeListener* l) override { listeners.push_back(l); }
    void removeListener(platform::RealtimeListener* l) override { std::erase(listeners, l); }
    bool connect(const platform::RealtimeSettings&) override { return true; }
    void disconnect() override {}
    bool isConnected() const override { return true; }
    bool joinLobby() override { return true; }
    bool isInLobby() const override { return false; }
    std::vector<platform::RoomInfo> roomList() const override { return {}; }
    bool joinRandomRoom(const platform::Props&, int) override { return false; }
    bool createRoom(const std::string&, const platform::RoomOptions&) override { return false; }
    bool joinRoom(const std::string&) override { return false; }
    // Only the flag changes: the room state stays as it was and no listener is told.
    bool leaveRoom() override {
        inRoom_ = false;
        return true;
    }
    bool inRoom() const override { return inRoom_; }
    const platform::RoomState& room() const override { return state; }
    int localNumber() const override { return local; }
    bool isMasterClient() const override { return true; }
    bool setRoomOpen(bool) override { return true; }
    bool setRoomVisible(bool) override { return true; }
    bool raiseEvent(uint8_t code, const platform::EventContent& content, bool) override {
        raised.push_back({code, content});
        return true;
    }
    void setBackgroundKeepAlive(float s) override { keepAlive = s; }
    float backgroundKeepAlive() const override { return keepAlive; }
    void onApplicationPause(bool) override {}
    void service() override {}

    // A remote member's message or departure, as the service would deliver it.
    void deliver(uint8_t code, const platform::EventContent& content, int sender) {
        // Iterates over a copy, because a listener may add or remove listeners while it handles
        // the event, which would invalidate the loop.
        auto copy = listeners;
        for (auto* l : copy) l->onEvent(code, content, sender);
    }
    void memberLeaves(int number) {
        platform::Member m;
        // The member is erased before the listeners hear of it, so they already see the room
        // without it.
        for (auto it = state.members.begin(); it != state.members.end(); ++it)
            if (it->number == number) {
                m = *it;
                state.members.erase(it);
                break;
            }
        auto copy = listeners;
        for (auto* l : copy) l->onMemberLeft(m);
    }

protected:
    bool inRoom_ = true;
};

}  // namespace ludo::test
