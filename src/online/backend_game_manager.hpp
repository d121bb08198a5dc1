#pragma once
// The long-lived manager of the online part. For now it carries the login identity
// and the record helpers; rooms, matchmaking and chat join it later.
#include <string>

#include "platform/script.hpp"

namespace ludo {

class BackendGameManager : public Script {
public:
    void Awake() override;
    void OnDestroy() override;

    std::string BackendId;
    std::string authToken;
    bool isInMaster = false;
    bool isInLobby = false;
    bool roomOwner = false;

    // Record helpers on the local player's record.
    void addCoinsRequest(int32_t count);
    void updateBoughtChats(int index);
    void UpdateBoughtEmojis(int index);
};

}  // namespace ludo
