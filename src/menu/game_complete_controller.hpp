#pragma once
// The result window: the final ranking with avatars and names, the local player's
// row highlighted, and the two prizes.
#include <array>
#include <memory>
#include <vector>

#include "platform/script.hpp"

namespace ludo {

class Node;
class PlayerObject;

class GameCompleteController : public Script {
public:
    Node* Window = nullptr;
    std::array<Node*, 4> AvatarsMain{}, AvatarsImage{}, Names{}, Backgrounds{}, placeIndicators{};
    std::array<Node*, 2> PrizeMainObjects{}, prizeText{};

    void Start() override;  // hides the rows before the window is first drawn
    void showWindow(const std::vector<std::shared_ptr<PlayerObject>>& finished,
                    const std::vector<std::shared_ptr<PlayerObject>>& stillPlaying, int32_t firstPrize,
                    int32_t secondPrize);

private:
    void showRow(int row, const PlayerObject& seat);
};

}  // namespace ludo
