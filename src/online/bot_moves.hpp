#pragma once
// The bot move list a room creator draws and every member reads: 100 dice values,
// ";", 100 delays in seconds. Every device plays the bots from the same list.
#include <string>
#include <vector>

namespace ludo {

class Random;

std::string generateBotMoves(Random& random, float playerTime);

struct BotMoves {
    std::vector<int> diceValues;
    std::vector<float> delays;
};
// Writes a list in the same form (the transcript keeps it so a match can be replayed).
std::string formatBotMoves(const BotMoves& moves);
// Reads a list in that form; false (and the reason) when it is not one, and then nothing is taken.
bool parseBotMoves(const std::string& data, BotMoves& out, std::string* error);

}  // namespace ludo
