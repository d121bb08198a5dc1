#include "match/transcript.hpp"

#include <nlohmann/json.hpp>

#include "base/game_controller.hpp"
#include "match/game_ui_controller_script.hpp"
#include "match/ludo_game_controller_script.hpp"
#include "platform/device.hpp"

namespace ludo {

// Only ctl.match enters the digest. The UI script is accepted but unused, so a difference there
// alone never changes the result.
uint64_t MatchStateDigest(const GameUIControllerScript&, const LudoGameControllerScript& ctl) {
    return rules::MatchDigest(ctl.match);
}

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";
}

std::string DigestHex(uint64_t v) {
    // Written after every turn: sixteen lower-case digits by hand.
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) out[size_t(i)] = kHexDigits[v & 15];
    return out;
}

bool DigestHexIs(uint64_t v, std::string_view text) {
    if (text.size() != 16) return false;
    for (int i = 15; i >= 0; --i, v >>= 4)
        if (text[size_t(i)] != kHexDigits[v & 15]) return false;
    return true;
}

namespace {
std::string hex(uint64_t v) { return DigestHex(v); }
}  // namespace

// Engine time in seconds, rounded to the nearest millisecond: 1.23456 becomes 1234.56, plus 0.5 is
// cut to 1235, and 1.235 is returned. With no current device the time is 0.
double TranscriptObserver::now() const {
    Device* d = Device::current();
    // Milliseconds are plenty to follow a match by hand, and keep the lines short.
    return d ? double(int64_t(d->engine().time() * 1000 + 0.5)) / 1000 : 0.0;
}

// The file and the kept list are independent, so a line may go to both. Callers pass it without a
// line break, which is added for the file alone.
void TranscriptObserver::emit(const std::string& line) {
    if (out_) {
        std::fputs(line.c_str(), out_);
        std::fputc('\n', out_);
    }
    if (keep_) lines.push_back(line);
}

void TranscriptObserver::writeHeader(const GameUIControllerScript& u, const LudoGameControllerScript& c, uint64_t seed,
                                     const std::string& botScript) {
    // Stored before the active check and merely borrowed: both scripts must still exist at any
    // later onTurnEnd that writes a line.
    ui = &u;
    ctl = &c;
    if (!active()) return;
    GameController& gc = GameController::Instance();
    const rules::RuleSet& r = c.ruleSet;
    // nlohmann reads a braced list of string-first pairs as an object and other lists as arrays,
    // so "rules" becomes an object and "prizes" a two-number array. Objects are dumped with their
    // keys in alphabetical order, not in the order written here.
    nlohmann::json m{{"mode", Name(gc.mode)},
                     {"type", Name(gc.type)},
                     {"bet", gc.payoutCoins},
                     {"seats", u.playerObjects.size()},
                     {"seed", seed},
                     {"firstSeat", u.currentPlayerIndex},
                     {"rules",
                      {{"openValue", r.openValue},
                       {"extraRollValue", r.extraRollValue},
                       {"blockades", r.blockades},
                       {"homeLock", r.homeLock},
                       {"quick", r.quick},
                       {"teams", r.teams}}},
                     {"prizes", {u.firstPlacePrize, u.secondPlacePrize}},
                     {"botScript", botScript}};
    emit(nlohmann::json{{"match", m}}.dump());
    for (int i = 0; i < int(u.playerObjects.size()); ++i) {
        auto& p = *u.playerObjects[size_t(i)];
        // Corners are indexed by seat, so the board must have been laid out for every seat before
        // the header is written.
        int corner = c.board.corner[size_t(i)];
        emit(nlohmann::json{{"seat", i},
                            {"id", p.id},
                            {"name", p.name},
                            {"bot", p.isBot},
                            {"local", i == u.myIndex},
                            {"boardPosition", p.boardPosition},
                            {"startSquare", rules::squareOf(corner, 0)}}
                 .dump());
    }
}

void TranscriptObserver::onRoll(int seat, int value) {
    // Counted ahead of the active check, so a run that writes nothing still has its totals.
    ++rolls;
    if (!active()) return;
    emit(nlohmann::json{{"t", now()}, {"event", "roll"}, {"seat", seat}, {"value", value}}.dump());
}

void TranscriptObserver::onMove(int seat, int pawn, int from, int to, int steps, bool blockade) {
    if (!active()) return;
    emit(nlohmann::json{{"t", now()},
                        {"event", "move"},
                        {"seat", seat},
                        {"pawn", pawn},
                        {"from", from},
                        {"to", to},
                        {"steps", steps},
                        {"blockade", blockade}}
             .dump());
}

void TranscriptObserver::onCapture(int bySeat, int seat, int pawn) {
    if (!active()) return;
    emit(nlohmann::json{{"t", now()}, {"event", "capture"}, {"by", bySeat}, {"seat", seat}, {"pawn", pawn}}.dump());
}

void TranscriptObserver::onExtraRoll(int seat, const std::string& why) {
    if (!active()) return;
    emit(nlohmann::json{{"t", now()}, {"event", "extraRoll"}, {"seat", seat}, {"why", why}}.dump());
}

// Counts the turn, then writes who ended it, why and who is next, together with a digest of the
// match as it stands at this call.
void TranscriptObserver::onTurnEnd(int seat, const std::string& reason, int nextSeat) {
    ++turns;
    if (!active()) return;
    nlohmann::json j{{"t", now()}, {"event", "turnEnd"}, {"seat", seat}, {"reason", reason}, {"next", nextSeat}};
    // Without an earlier writeHeader there is nothing to digest, and the line is written with no
    // "digest" key.
    if (ui && ctl) {
        uint64_t d = MatchStateDigest(*ui, *ctl);
        // Filled only while lines are wanted: after 40 turns with no file and no keeping, turns is
        // 40 and this list is empty.
        turnDigests.push_back(d);
        j["digest"] = hex(d);
    }
    emit(j.dump());
}

void TranscriptObserver::onFinish(int seat, int place, int prize) {
    if (!active()) return;
    emit(nlohmann::json{{"t", now()}, {"event", "finish"}, {"seat", seat}, {"place", place}, {"prize", prize}}.dump());
}

void TranscriptObserver::onDesync(int turn, int seat, const std::string& mine, const std::string& theirs) {
    // The count is kept for the observer's owner; writeEnd does not put it in the closing line.
    ++desyncs;
    if (!active()) return;
    emit(nlohmann::json{{"t", now()}, {"event", "desync"}, {"turn", turn}, {"seat", seat}, {"mine", mine}, {"theirs", theirs}}
             .dump());
}

void TranscriptObserver::onRoomEntered(const std::string& room, bool created, const std::vector<std::string>& members) {
    if (!active()) return;
    emit(nlohmann::json{{"t", now()}, {"event", "room"}, {"room", room}, {"created", created}, {"members", members}}.dump());
}

void TranscriptObserver::onMemberJoined(const std::string& member) {
    if (!active()) return;
    emit(nlohmann::json{{"t", now()}, {"event", "memberJoined"}, {"member", member}}.dump());
}

void TranscriptObserver::onMemberLeft(const std::string& member) {
    if (!active()) return;
    emit(nlohmann::json{{"t", now()}, {"event", "memberLeft"}, {"member", member}}.dump());
}

void TranscriptObserver::onRoomStart(const std::string& room) {
    if (!active()) return;
    emit(nlohmann::json{{"t", now()}, {"event", "start"}, {"room", room}}.dump());
}

// Works from its arguments rather than the stored pointers, so its digest does not depend on
// writeHeader.
void TranscriptObserver::writeEnd(const GameUIControllerScript& u, const LudoGameControllerScript& c) {
    if (!active()) return;
    // Made an array explicitly, because a default json value would be dumped as null rather than
    // [] when nobody has finished. The order of playersFinished is kept.
    nlohmann::json ranking = nlohmann::json::array();
    for (auto& p : u.playersFinished) ranking.push_back(p->id);
    nlohmann::json departed = nlohmann::json::array();
    // Only the seats that left: a match cut short by its time limit leaves some still playing.
    for (size_t i = 0; i < u.playerObjects.size(); ++i)
        if (c.match.status[i] == rules::SeatStatus::Departed) departed.push_back(u.playerObjects[i]->id);
    emit(nlohmann::json{{"t", now()},
                        {"event", "end"},
                        {"ranking", ranking},
                        {"departed", departed},
                        {"turns", turns},
                        {"rolls", rolls},
                        {"digest", hex(MatchStateDigest(u, c))}}
             .dump());
}

}  // namespace ludo
