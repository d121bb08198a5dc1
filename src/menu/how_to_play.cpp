/*
 * Builds the player-facing wording for the game modes and custom rules from fixed English phrases.
 * HowToPlayText puts the page together: the general rules first, then the mode's label, then
 * either the mode's summary or, for a custom game, one phrase for each of the three choices. The
 * functions keep no state, so the same arguments give the same text. The rules are only described
 * here, so a change in how the game plays needs the matching phrase changed too.
 */
#include "menu/how_to_play.hpp"

namespace ludo {

std::string ModeLabel(MyGameMode mode) {
    switch (mode) {
        case MyGameMode::Classic: return "Classic";
        case MyGameMode::Master: return "Master";
        case MyGameMode::Quick: return "Quick";
        case MyGameMode::custom: return "Custom";
    }
    // Reached by a value outside the listed modes, which is labelled as Classic; ModeSummary gives
    // an empty text for the same value.
    return "Classic";
}

std::string ModeSummary(MyGameMode mode) {
    switch (mode) {
        case MyGameMode::Classic:
            return "The plain game: a 6 brings a pawn out, no blockades, your home column is always open.";
        case MyGameMode::Master:
            return "Two of your pawns on one square form a blockade that bars the way; your home column opens "
                   "after your first capture.";
        case MyGameMode::Quick:
            return "Short matches: your home column opens after your first capture, and your first pawn home "
                   "wins your seat.";
        case MyGameMode::custom:
            return "You set the rules: the roll that brings a pawn out, the home lock and blockades.";
    }
    return {};
}

const char* RuleCaption(int which) {
    switch (which) {
        case 0: return "Leaving base";
        case 1: return "Home column";
        default: return "Blockades";
    }
}

// Option 0 picks the first phrase and any other value the second. A rule number other than 0 or 1
// falls to the blockade wording, as it does in RuleCaption.
std::string RuleOptionSummary(int which, int option) {
    switch (which) {
        case 0: return option == 0 ? "a 6 brings a pawn out and rolls again" : "a 1 brings a pawn out and rolls again";
        case 1:
            return option == 0 ? "your home column opens after your first capture" : "your home column is always open";
        default:
            return option == 0 ? "pawns never block the way"
                               : "two pawns of a seat on one square block the way and move by half the roll";
    }
}

std::string HowToPlayText(MyGameMode mode, const std::array<int32_t, 3>& custom) {
    std::string open = "6";
    // The custom choices count only in custom mode, so the other modes keep the 6 whatever the
    // array holds. The same number goes into the sentence about three in a row.
    if (mode == MyGameMode::custom && custom[0] == 1) open = "1";
    std::string s;
    s += "Bring your four pawns from your base round the board and up your home column. ";
    s += "When your turn comes your dice lights up and your clock runs: click the dice (or press Space). ";
    s += "A " + open + " brings a pawn out and rolls again, as do a capture and a pawn reaching home; a third " + open +
         " in a row ends the turn. ";
    s += "Click a lit pawn to move it (or press its number, 1 to 4). Landing on another seat's pawn sends it "
         "back to its base, except on the starred squares. ";
    s += "You have 20 seconds for each decision; then the turn passes.\n\n";
    s += ModeLabel(mode) + ": ";
    if (mode == MyGameMode::custom) {
        for (int which = 0; which < 3; ++which) {
            // Anything but 1 is read as option 0. Choices {1, 0, 1} give the 1 that brings a pawn
            // out, the home column locked until a capture, and blockades, joined by semicolons and
            // closed with a full stop.
            s += RuleOptionSummary(which, custom[size_t(which)] == 1 ? 1 : 0);
            s += which < 2 ? "; " : ".";
        }
    } else {
        s += ModeSummary(mode);
    }
    s += "\n\nThe first to finish wins the first prize; with three or four seats the second wins the second. "
         "In team play you and the seat opposite win or lose together.";
    return s;
}

}  // namespace ludo
