// Desync detection: after every turn each device tells the room the state digest it holds,
// and compares the others' with its own for the same turn. Lockstep faults show up in the
// field this way, at the turn where they begin.
#include "base/game_controller.hpp"
#include "match/game_ui_controller_script.hpp"
#include "match/match_observer.hpp"
#include "match/room_messages.hpp"
#include "match/rules/turn_engine.hpp"
#include "match/transcript.hpp"

namespace ludo {

namespace {
std::string hex(uint64_t v) { return DigestHex(v); }
}  // namespace

void GameUIControllerScript::noteTurnEnd(int from, const std::string& reason) {
    if (MatchObserver* o = observer()) o->onTurnEnd(from, reason, currentPlayerIndex);
    // A departure is seen by each device at its own moment, so it is no turn all agree on.
    if (reason == "departure") return;
    turnDigests.push_back(rules::MatchDigest(match));
    const int turn = int(turnDigests.size());
    Raise(msg::MatchDigest{turn, myIndex, {turnDigests.back()}});
    for (auto it = pendingDigests_.begin(); it != pendingDigests_.end();) {
        if (it->turn > turn) {
            ++it;
            continue;
        }
        TheirDigest d = std::move(*it);
        it = pendingDigests_.erase(it);
        compareDigest(d.turn, d.seat, d.member, d.digest);
    }
}

void GameUIControllerScript::onMatchDigest(const platform::EventContent& content, int sender) {
    auto m = msg::Decode<msg::MatchDigest>(content);
    if (!m) return LogMalformed(msg::kMatchDigestCode, sender);
    const std::string* who = MemberNameOf(sender);
    // Only a member speaking for his own seat.
    if (!who || GetPlayerPosition(*who) != m->seat) return;
    if (m->turn <= int(turnDigests.size())) return compareDigest(m->turn, m->seat, *who, m->digest.value);
    // Ahead of this device (it may still be in a bot's turn the sender has finished); bounded,
    // so a device that floods the room cannot grow it without end.
    if (pendingDigests_.size() < 256) pendingDigests_.push_back({m->turn, m->seat, *who, m->digest.value});
}

void GameUIControllerScript::compareDigest(int turn, int seat, const std::string& member, uint64_t theirs) {
    if (turn < 1 || turn > int(turnDigests.size()) || desyncSeen) return;
    // Every digest heard is compared as the number it was read as (its text has one spelling
    // only); only a mismatch needs the texts.
    if (turnDigests[size_t(turn - 1)] == theirs) return;
    const std::string mine = hex(turnDigests[size_t(turn - 1)]), theirText = hex(theirs);
    desyncSeen = true;  // once: every later turn differs too
    Log("Desync after turn ", turn, " with seat ", seat, " (", member, "): mine ", mine, ", theirs ", theirText);
    if (MatchObserver* o = observer()) o->onDesync(turn, seat, mine, theirText);
}

}  // namespace ludo
