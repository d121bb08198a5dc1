#pragma once
// The record of a match as JSON lines: the match and its seats first, then every
// roll, move, capture, extra roll, turn end (with the state digest) and finish.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "match/match_observer.hpp"

namespace ludo {

class GameUIControllerScript;
class LudoGameControllerScript;

// The lockstep digest: pawn positions, blockades, finished counts, turn and script position.
uint64_t MatchStateDigest(const GameUIControllerScript& ui, const LudoGameControllerScript& ctl);
// A digest as the transcript and the room write it: 16 lower-case hexadecimal digits.
std::string DigestHex(uint64_t digest);
// Whether `text` is exactly DigestHex(digest).
bool DigestHexIs(uint64_t digest, std::string_view text);

class TranscriptObserver : public MatchObserver {
public:
    // Lines go to `out` when given, and are kept in `lines` when `keep` is set.
    TranscriptObserver(std::FILE* out, bool keep) : out_(out), keep_(keep) {}

    // The header lines, once the match scene has set the seats up.
    void writeHeader(const GameUIControllerScript& ui, const LudoGameControllerScript& ctl, uint64_t seed,
                     const std::string& botScript);
    void writeEnd(const GameUIControllerScript& ui, const LudoGameControllerScript& ctl);

    void onRoll(int seat, int value) override;
    void onMove(int seat, int pawn, int from, int to, int steps, bool blockade) override;
    void onCapture(int bySeat, int seat, int pawn) override;
    void onExtraRoll(int seat, const std::string& why) override;
    void onTurnEnd(int seat, const std::string& reason, int nextSeat) override;
    void onFinish(int seat, int place, int prize) override;
    void onDesync(int turn, int seat, const std::string& mine, const std::string& theirs) override;

    // The room around an online match, before and while it is played.
    void onRoomEntered(const std::string& room, bool created, const std::vector<std::string>& members);
    void onMemberJoined(const std::string& member);
    void onMemberLeft(const std::string& member);
    void onRoomStart(const std::string& room);

    std::vector<std::string> lines;
    std::vector<uint64_t> turnDigests;  // after every turn end
    int turns = 0, rolls = 0, desyncs = 0;
    // Looked up at each turn end for the digest.
    const GameUIControllerScript* ui = nullptr;
    const LudoGameControllerScript* ctl = nullptr;

    // Whether lines go anywhere: a bench counts turns without building them.
    bool active() const { return out_ || keep_; }

private:
    void emit(const std::string& line);
    double now() const;
    std::FILE* out_;
    bool keep_;
};

}  // namespace ludo
