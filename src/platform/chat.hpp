#pragma once
// The game's view of the chat service: presence and private messages. As with
// the realtime client, listener callbacks come only from inside service().
#include <string>
#include <vector>

namespace ludo::platform {

// Online states as the chat service numbers them.
enum ChatStatus : int { Offline = 0, Invisible = 1, Online = 2, Away = 3, DND = 4, LFG = 5, Playing = 6 };

struct ChatSettings {
    std::string appId;
    std::string appVersion = "1.4";
    std::string region = "eu";
    std::string userId;
    std::string token;
};

class ChatListener {
public:
    virtual ~ChatListener() = default;
    virtual void OnConnected() {}
    virtual void OnDisconnected() {}
    virtual void OnSubscribed(const std::vector<std::string>& /*channels*/) {}
    virtual void OnPrivateMessage(const std::string& /*sender*/, const std::string& /*message*/,
                                  const std::string& /*channelName*/) {}
    virtual void OnStatusUpdate(const std::string& /*user*/, int /*status*/, bool /*gotMessage*/,
                                const std::string& /*message*/) {}
};

class ChatClient {
public:
    virtual ~ChatClient() = default;
    virtual void setListener(ChatListener* listener) = 0;
    virtual bool connect(const ChatSettings& settings) = 0;
    virtual void disconnect() = 0;
    virtual bool isConnected() const = 0;
    virtual bool subscribe(const std::vector<std::string>& channels) = 0;
    virtual bool setOnlineStatus(int status, const std::string& message) = 0;
    // The sender gets a copy through OnPrivateMessage as well.
    virtual bool sendPrivateMessage(const std::string& target, const std::string& message) = 0;
    // Users whose status changes are reported; their current status is reported at once.
    virtual bool addFriends(const std::vector<std::string>& users) = 0;
    virtual bool removeFriends(const std::vector<std::string>& users) = 0;
    virtual void service() = 0;
    virtual bool busy() const { return false; }
};

}  // namespace ludo::platform
