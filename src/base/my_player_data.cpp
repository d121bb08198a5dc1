/*
 * Keeps one player's backend record as text by key and converts it to numbers when a getter is
 * called. A change goes into the local copy first and is then sent, so the next getter already
 * sees it while the backend's answer is outstanding. Building an own record also publishes the
 * name and avatar to GameController, and bot records are drawn locally without any request.
 */
#include "base/my_player_data.hpp"

#include <cerrno>
#include <cstdlib>

#include "base/game_controller.hpp"
#include "base/static_game_variables.hpp"
#include "base/static_object_strings.hpp"
#include "platform/device.hpp"

namespace ludo {

int32_t ParseStoredInt(const std::string& s, int32_t fallback) {
    // The longest 32-bit value, "-2147483648", has 11 characters, so the limit of 12 rejects no
    // plain number and keeps the parse short.
    if (s.empty() || s.size() > 12) return fallback;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // Trailing text fails on *end, so "12a" gives the fallback. "3000000000" fits long long but
    // exceeds INT32_MAX, and gives the fallback too.
    if (*end || errno || v < INT32_MIN || v > INT32_MAX) return fallback;
    return int32_t(v);
}

MyPlayerData::MyPlayerData(const platform::UserData& fetched, bool own) : data(fetched) {
    if (own) {
        GameController& gc = GameController::Instance();
        std::string avatar = GetAvatarIndex();
        // "fb" is the marker InitialUserData(true) stores in place of an index. The picture comes
        // from facebookAvatar, which must therefore be set before the own record is built.
        if (avatar == "fb") {
            gc.avatarMy = gc.facebookAvatar;
        } else {
            // An index that is no built-in avatar shows the first one rather than nothing.
            auto avatars = StaticGameVariablesControllerScript::Avatars();
            int i = ParseStoredInt(avatar, 0);
            // With 20 avatars, "19" picks the last one, while "20" and "-1" both fall back to
            // entry 0.
            gc.avatarMy = avatars.empty() ? std::string() : avatars[(i >= 0 && i < int(avatars.size())) ? i : 0];
        }
        gc.nameMy = GetPlayerName();
    }
    Log("MY DATA LOADED");
}

ChangeMap MyPlayerData::InitialUserData(bool fb) {
    // Without a current device there is no engine clock, and the wheel's time is stored as 0.
    int64_t ticks = Device::current() ? Device::current()->engine().localTicks() : 0;
    return {
        {TotalEarningsKey, "0"},
        {ChatsKey, ""},
        {EmojiKey, ""},
        {CoinsKey, std::to_string(fb ? StaticObjectStrings::initCoinsCountFacebook
                                     : StaticObjectStrings::initCoinsCountGuest)},
        {AvatarIndexKey, fb ? "fb" : "0"},
        {GamesPlayedKey, "0"},
        {TwoPlayerWinsKey, "0"},
        {FourPlayerWinsKey, "0"},
        {TitleFirstLoginKey, "1"},
        {FortuneWheelLastFreeKey, std::to_string(ticks)},
    };
}

MyPlayerData MyPlayerData::BotRecord(Random& random) {
    platform::UserData d;
    // At least 500 games are drawn against at most 250 wins of either kind, so a bot cannot show
    // more wins than games played.
    d[GamesPlayedKey].value = std::to_string(random.range(500, 1000));
    d[TwoPlayerWinsKey].value = std::to_string(random.range(1, 250));
    d[FourPlayerWinsKey].value = std::to_string(random.range(1, 250));
    // Drawing first and multiplying by 100 keeps the sums round: a draw of 12345 becomes 1234500.
    d[TotalEarningsKey].value = std::to_string(100 * random.range(10000, 50000));
    d[CoinsKey].value = std::to_string(100 * random.range(1, 10000));
    MyPlayerData r;
    r.data = std::move(d);
    return r;
}

void MyPlayerData::UpdateUserData(const ChangeMap& changes) {
    // A record that was not loaded has no local copy to change, but the changes are still sent
    // below.
    if (data) {
        for (auto& [key, value] : changes) {
            Log("SAVE: ", key);
            auto it = data->find(key);
            if (it != data->end()) {
                Log("AA");
                it->second.value = value;
            } else {
                // Taken in as well: otherwise the next read-modify-write of this key starts from the
                // getter's default again and overwrites what was just stored.
                (*data)[key].value = value;
            }
        }
    }
    Device* d = Device::current();
    // Without a device or backend the change stays in the local copy.
    if (!d || !d->backend) return;
    // A key written twice in one change keeps its last value, here as in the local copy above.
    std::map<std::string, std::string> send;
    for (auto& [key, value] : changes) send[key] = value;
    d->backend->updateUserData(
        send, true, [] { Log("Data updated successfull "); },
        [](const platform::BackendError& e) { Log("Data updated error ", e.message); });
}

std::optional<std::string> MyPlayerData::value(const std::string& key) const {
    if (!data) return std::nullopt;
    auto it = data->find(key);
    if (it == data->end()) return std::nullopt;
    return it->second.value;
}

// Getters whose key the record must hold answer 0 or "" when it does not, so a damaged
// record shows as empty statistics rather than stopping the game.
int32_t MyPlayerData::GetCoins() const { return ParseStoredInt(value(CoinsKey).value_or("0"), 0); }
int32_t MyPlayerData::GetTotalEarnings() const { return ParseStoredInt(value(TotalEarningsKey).value_or("0"), 0); }
int32_t MyPlayerData::GetTwoPlayerWins() const { return ParseStoredInt(value(TwoPlayerWinsKey).value_or("0"), 0); }
int32_t MyPlayerData::GetFourPlayerWins() const {
    return ParseStoredInt(value(FourPlayerWinsKey).value_or("0"), 0);
}
int32_t MyPlayerData::GetPlayedGamesCount() const {
    // -1 tells a record that has not been loaded from a player with no games, which the other
    // number getters both report as 0.
    if (!data) return -1;
    return ParseStoredInt(value(GamesPlayedKey).value_or("0"), 0);
}
std::string MyPlayerData::GetAvatarIndex() const { return value(AvatarIndexKey).value_or("0"); }
std::string MyPlayerData::GetChats() const { return value(ChatsKey).value_or(""); }
// The fallback "error" contains no quoted number, so Owns finds nothing in it, just as in an empty
// list.
std::string MyPlayerData::GetEmoji() const { return value(EmojiKey).value_or("error"); }
std::string MyPlayerData::GetPlayerName() const { return value(PlayerName).value_or("Error"); }

std::string MyPlayerData::GetLastFortuneTime() {
    // Reading can write: when the key is absent, the current time is stored and sent as the last
    // free spin, and returned.
    if (auto v = value(FortuneWheelLastFreeKey)) return *v;
    Log("kkkkkkkk");
    int64_t ticks = Device::current() ? Device::current()->engine().localTicks() : 0;
    std::string now = std::to_string(ticks);
    UpdateUserData({{FortuneWheelLastFreeKey, now}});
    return now;
}

// The entry brings its own leading semicolon, so it can be appended to any list, including an
// empty one.
std::string MyPlayerData::BoughtItem(int index) { return ";'" + std::to_string(index) + "'"; }

bool MyPlayerData::Owns(const std::string& list, int index) {
    // Both quotes belong to the search text; without them, looking for 1 would also hit '11'.
    return list.find("'" + std::to_string(index) + "'") != std::string::npos;
}

}  // namespace ludo
