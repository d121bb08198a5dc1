/*
 * Fills the result window with up to four rows, finished players first and then those still
 * playing, and arranges the prizes to suit. showWindow drives showRow, which remembers the seat id
 * of each row so that setNote can find it later. Notes therefore have to be set after showWindow,
 * which rewrites them.
 */
#include "menu/game_complete_controller.hpp"

#include "base/player_object.hpp"
#include "match/room_messages.hpp"
#include "menu/small_scripts.hpp"
#include "platform/node.hpp"

namespace ludo {

void GameCompleteController::Start() {
    for (Node* row : AvatarsMain)
        if (row) row->SetActive(false);
}

void GameCompleteController::showRow(int row, const PlayerObject& seat) {
    if (row < 0 || row >= 4) return;  // four rows are all a match can fill
    if (Node* n = AvatarsMain[size_t(row)]) n->SetActive(true);
    // A seat without an avatar leaves the picture the node already has.
    if (Node* n = AvatarsImage[size_t(row)]; n && !seat.avatar.empty()) n->picture = seat.avatar;
    if (Node* n = Names[size_t(row)]) n->text = seat.name;
    rowIds_[size_t(row)] = seat.id;
    // The note is cleared for other seats, and also for the local one when its name already reads
    // "You", so the word is not shown twice.
    if (Node* n = Notes[size_t(row)]) n->text = seat.id == LocalMemberName() && seat.name != "You" ? "You" : "";
    if (Node* n = Backgrounds[size_t(row)]) n->SetActive(seat.id == LocalMemberName());
}

void GameCompleteController::showWindow(const std::vector<std::shared_ptr<PlayerObject>>& finished,
                                        const std::vector<std::shared_ptr<PlayerObject>>& stillPlaying,
                                        int32_t firstPrize, int32_t secondPrize) {
    if (secondPrize == 0 && PrizeMainObjects[1]) PrizeMainObjects[1]->SetActive(false);
    if (prizeText[0]) prizeText[0]->text = GroupedCoins(firstPrize);
    if (prizeText[1]) prizeText[1]->text = GroupedCoins(secondPrize);
    if (Window) Window->SetActive(true);
    int row = 0;
    for (auto& seat : finished) showRow(row++, *seat);
    for (auto& seat : stillPlaying) {
        // Row 1 reached here means second place belongs to someone who has not finished, so no
        // second prize is shown.
        if (row == 1 && PrizeMainObjects[1]) PrizeMainObjects[1]->SetActive(false);
        showRow(row, *seat);
        // Two or more unfinished players have no settled order, so their place marks go. With
        // three finished and one playing, row 3 keeps its mark, since last place is certain.
        // showRow checks the row only for itself, hence the bound here.
        if (stillPlaying.size() >= 2 && row < 4 && placeIndicators[size_t(row)])
            placeIndicators[size_t(row)]->SetActive(false);
        ++row;
    }
    // A lone prize sits in the middle rather than where the first of two would.
    if (PrizeMainObjects[0] && PrizeMainObjects[1])
        PrizeMainObjects[0]->position.x = PrizeMainObjects[1]->activeSelf() ? -130.0f : 0.0f;
}

void GameCompleteController::showOutcome(const std::string& title, const std::string& coins, bool good) {
    if (Title) {
        Title->text = title;
        Title->textColor = good ? Color{255, 213, 79, 255} : Color{239, 154, 154, 255};
    }
    if (CoinsLine) CoinsLine->text = coins;
}

void GameCompleteController::setNote(const std::string& seatId, const std::string& note) {
    for (size_t r = 0; r < rowIds_.size(); ++r)
        if (rowIds_[r] == seatId && Notes[r]) Notes[r]->text = note;
}

}  // namespace ludo
