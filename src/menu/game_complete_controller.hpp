#pragma once
// The result window: the final ranking with avatars and names, the local player's
// row highlighted, and the two prizes.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/script.hpp"

namespace ludo {

class Node;
class PlayerObject;

class GameCompleteController : public Script {
public:
    Node* Window = nullptr;
    Node* Title = nullptr;      // what the match came to for the local player
    Node* CoinsLine = nullptr;  // what it did to his coins
    std::array<Node*, 4> AvatarsMain{}, AvatarsImage{}, Names{}, Backgrounds{}, placeIndicators{};
    std::array<Node*, 4> Notes{};  // under a name: "You", "Your partner", "Left the match"
    std::array<Node*, 2> PrizeMainObjects{}, prizeText{};

    void Start() override;  // hides the rows before the window is first drawn
    void showWindow(const std::vector<std::shared_ptr<PlayerObject>>& finished,
                    const std::vector<std::shared_ptr<PlayerObject>>& stillPlaying, int32_t firstPrize,
                    int32_t secondPrize);

    // The local player's outcome in words, shown at the top of the window.
    void showOutcome(const std::string& title, const std::string& coins, bool good);
    // A line under the name of the row showing `seatId`.
    void setNote(const std::string& seatId, const std::string& note);

private:
    void showRow(int row, const PlayerObject& seat);
    std::array<std::string, 4> rowIds_{};
};

}  // namespace ludo
