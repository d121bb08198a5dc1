// A seat of a match carries its player's statistics for the information window. Bots
// get a made-up record and must never reach the backend; a human's record is fetched,
// and a slow or failed answer must not disturb the match.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/recording_backend.hpp"
#include "base/game_controller.hpp"
#include "base/player_object.hpp"
#include "platform/headless/world.hpp"

namespace ludo {
namespace {

struct SeatFixture : ::testing::Test {
    headless::World world;
    Device& dev = world.addDevice(Engine::Options{.seed = 11, .preferencesPath = {}, .logPath = {}}, "phone");
    test::RecordingBackend backend;
    Device::Scope scope{dev};
    SeatFixture() { dev.backend = &backend; }
    ~SeatFixture() override { dev.backend = nullptr; }
};

using SeatRecord = SeatFixture;

TEST_F(SeatRecord, BotSeatsAreMadeUpAndNeverAskTheBackend) {
    for (std::string id : {"_BOT0", "_BOT2", "room_BOT"}) {
        PlayerObject seat("Bot", id, "");
        EXPECT_TRUE(seat.isBot) << id;
        EXPECT_TRUE(seat.data.loaded());
        EXPECT_GE(seat.data.GetPlayedGamesCount(), 500);
    }
    EXPECT_TRUE(backend.userDataReads.empty());
    EXPECT_FALSE(dev.engine().logged("Get player data request: _BOT0"));
}

TEST_F(SeatRecord, AHumanSeatFetchesItsPlayersRecord) {
    backend.stored["GamesPlayed"].value = "42";
    backend.stored["PlayerName"].value = "Opponent";
    GameController::Instance().nameMy = "Me";
    PlayerObject seat("Opponent", "A1B2C3", "avatar_4");
    EXPECT_FALSE(seat.isBot);
    EXPECT_EQ(backend.userDataReads, std::vector<std::string>{"A1B2C3"});
    EXPECT_TRUE(dev.engine().logged("Get player data request: A1B2C3"));
    EXPECT_FALSE(seat.data.loaded());  // until the answer comes
    backend.answerAll(true);
    EXPECT_EQ(seat.data.GetPlayedGamesCount(), 42);
    EXPECT_EQ(GameController::Instance().nameMy, "Me");  // somebody else's record, not the own one
}

TEST_F(SeatRecord, AFailedFetchLeavesTheSeatEmpty) {
    PlayerObject seat("Opponent", "A1B2C3", "");
    backend.answerAll(false, "No such player");
    EXPECT_FALSE(seat.data.loaded());
    EXPECT_TRUE(dev.engine().logged("Data updated error No such player"));
}

TEST_F(SeatRecord, AnAnswerAfterTheMatchIsGoneIsDropped) {
    auto seat = std::make_unique<PlayerObject>("Opponent", "A1B2C3", "");
    seat.reset();
    backend.answerAll(true);  // must not write into the freed seat
    SUCCEED();
}

}  // namespace
}  // namespace ludo
