// The match scene on the virtual clock and the bare turn engine fed the same dice play the
// same game; and a stored signature of whole matches shows at once when any turn rule
// changes what players see.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "match/rules/turn_engine.hpp"
#include "scenes/headless_match.hpp"

namespace ludo::test {
namespace {

// Checks the match scene in two ways over one table of variants. The first test plays a match
// through Play, reads the dice from its transcript, feeds them to a bare rules::Match and expects
// the same moves, places and coins. The second hashes the transcripts of three seeds per variant
// into one signature and compares it with a stored file. Both rely on a seed giving the same match
// each time, and on the transcript recording rolls, moves and finishes in the order they happen.
struct Variant {
    MyGameMode mode;
    MyGameType type;
    int seats;
    std::array<int32_t, 3> rules;
    std::string name() const {
        std::string s = std::string(Name(mode)) + "_" + Name(type) + "_" + std::to_string(seats);
        if (mode == MyGameMode::custom) s += "_" + std::to_string(rules[0]) + std::to_string(rules[1]) + std::to_string(rules[2]);
        return s;
    }
};

std::vector<Variant> Variants() {
    std::vector<Variant> out;
    const std::pair<MyGameType, int> tables[] = {
        {MyGameType::TwoPlayer, 2}, {MyGameType::FourPlayer, 3}, {MyGameType::FourPlayer, 4}, {MyGameType::teamplay, 4}};
    for (MyGameMode m : {MyGameMode::Classic, MyGameMode::Master, MyGameMode::Quick})
        for (auto [t, n] : tables) out.push_back({m, t, n, {0, 0, 0}});
    // As r counts from 0 to 7 its bits run through every rule combination, here only for four
    // single players; one team row follows. With the 12 rows above that makes 21 variants.
    for (int r = 0; r < 8; ++r) out.push_back({MyGameMode::custom, MyGameType::FourPlayer, 4, {r >> 2 & 1, r >> 1 & 1, r & 1}});
    out.push_back({MyGameMode::custom, MyGameType::teamplay, 4, {1, 0, 1}});
    return out;
}

HeadlessMatchResult Play(const Variant& v, uint64_t seed) {
    HeadlessMatchOptions o;
    o.seed = seed;
    o.eventFrames = true;
    // Both tests read r.transcript, so it has to be kept.
    o.keepTranscript = true;
    o.match.mode = v.mode;
    o.match.type = v.type;
    o.match.seats = v.seats;
    o.match.rules = v.rules;
    return RunHeadlessMatch(o);
}

std::vector<nlohmann::json> Parse(const std::vector<std::string>& lines) {
    std::vector<nlohmann::json> out;
    for (auto& l : lines) out.push_back(nlohmann::json::parse(l));
    return out;
}

// ---------------------------------------------------------------- the differential table

TEST(SceneAgainstEngine, TheSameDiceMakeTheSameMovesRankingAndPayouts) {
    for (const Variant& v : Variants())
        for (uint64_t seed : {1u, 2u, 3u, 33u}) {
            const HeadlessMatchResult r = Play(v, seed);
            ASSERT_TRUE(r.ended) << v.name() << " seed " << seed;
            const auto lines = Parse(r.transcript);
            const auto& head = lines[0]["match"];
            rules::Match m;
            // The engine must open with the seat that opened in the scene, or the same dice would
            // go to other seats.
            m.start(v.seats, rules::RulesFor(int32_t(v.mode), v.type == MyGameType::teamplay, v.rules),
                    head["firstSeat"].get<int>());
            std::vector<int> dice;
            std::vector<std::array<int, 4>> sceneMoves;
            std::map<int, int> scenePlace;
            for (auto& j : lines) {
                // Corners are collected from the transcript before the replay starts, because the
                // replay below runs on this board.
                if (j.contains("boardPosition")) m.board.corner[size_t(j["seat"].get<int>())] = int8_t(j["boardPosition"].get<int>());
                if (!j.contains("event")) continue;
                if (j["event"] == "roll") dice.push_back(j["value"].get<int>());
                if (j["event"] == "move")
                    sceneMoves.push_back({j["seat"].get<int>(), j["pawn"].get<int>(), j["from"].get<int>(), j["to"].get<int>()});
                if (j["event"] == "finish") scenePlace[j["seat"].get<int>()] = j["place"].get<int>();
            }
            // The bare engine, every seat choosing by score as the bots and the autoplayer do.
            std::vector<std::array<int, 4>> engineMoves;
            size_t next = 0;
            // Each pass is one seat's turn. The inner loop takes one die per roll and goes on
            // while a move earns another roll. If the dice run out first, both loops stop and the
            // check on m.over() fails.
            while (!m.over() && next < dice.size()) {
                for (;;) {
                    if (next >= dice.size()) break;
                    const int value = dice[next++];
                    const rules::RollDecision d = rules::DecideRoll(m, value);
                    // These two outcomes end the turn without a move, so the die is used up but
                    // nothing is added to engineMoves.
                    if (d.kind == rules::RollKind::ThirdExtraValue || d.kind == rules::RollKind::Nothing) break;
                    // A lone choice is named by the decision itself; otherwise the bot's scoring
                    // picks among the pawns.
                    const rules::PawnId p = d.kind == rules::RollKind::Lone ? d.pawn : rules::BotChoice(m, d);
                    const rules::MoveOutcome o = rules::ApplyMove(m, p, value);
                    engineMoves.push_back({p.seat, p.pawn, o.start.from, o.start.to});
                    if (!o.rollAgain) break;
                }
                // A finished match has no next seat, so the turn is not passed on.
                if (m.over()) break;
                rules::PassTurn(m, m.current);
            }
            ASSERT_EQ(engineMoves, sceneMoves) << v.name() << " seed " << seed;
            // Equal move lists do not prove that the engine also saw the end of the match, so that
            // is checked apart.
            ASSERT_TRUE(m.over()) << v.name() << " seed " << seed;
            // The engine ranks all but the last seat playing; the scene then ranks that one too.
            for (int s = 0; s < v.seats; ++s) {
                // Place 0 is the seat the engine left unranked, which has nothing to compare.
                if (m.place[size_t(s)] == 0) continue;
                ASSERT_EQ(scenePlace[s], m.place[size_t(s)]) << v.name() << " seed " << seed << " seat " << s;
            }
            const rules::Prizes prizes = rules::PrizesFor(v.seats, 500);
            const int local = r.localSeat;
            const int place = scenePlace[local];
            // Only the first two places pay. Play sets no bet, so the 500 used here has to equal
            // the default bet of the match options.
            const int32_t prize = place == 1 ? prizes.first : place == 2 ? prizes.second : 0;
            ASSERT_EQ(r.coinsAfter, r.coinsBefore - 500 + prize) << v.name() << " seed " << seed;
        }
}

// ---------------------------------------------------------------- the golden signature

uint64_t Fnv(const std::string& text, uint64_t h = 1469598103934665603ull) {
    // Read as unsigned char, so bytes above 127 are not sign-extended before the xor and the hash
    // is the same on every platform.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

const char* kSignatureFile = LUDO_SOURCE_DIR "/tests/scenes/match_signature.txt";

// Every line of every transcript counts: what moved, when, why a turn ended, who was paid.
std::map<std::string, std::string> Signatures() {
    std::map<std::string, std::string> out;
    for (const Variant& v : Variants()) {
        // Starting from the name keeps two variants apart even if their transcripts were equal.
        uint64_t h = Fnv(v.name());
        for (uint64_t seed : {1u, 7u, 33u}) {
            const HeadlessMatchResult r = Play(v, seed);
            // The hash runs on through all lines and seeds, so their order counts. The added
            // newline makes line ends count too: "ab", "c" differs from "a", "bc".
            for (auto& line : r.transcript) h = Fnv(line + "\n", h);
        }
        // Sixteen hex digits for 64 bits, and the closing null.
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
        out[v.name()] = hex;
    }
    return out;
}

TEST(MatchSignature, WholeMatchesPlayAsRecorded) {
    const auto now = Signatures();
    // Only the presence of the variable is tested, so any value rewrites the file. The run then
    // reports a skip, since nothing was compared.
    if (std::getenv("LUDO_UPDATE_SIGNATURE")) {
        std::ofstream f(kSignatureFile);
        f << "# Signature of autoplay matches (3 seeds each) per variant. A change of behaviour changes\n"
             "# it: update it on purpose with LUDO_UPDATE_SIGNATURE=1 and say why in the commit.\n";
        for (auto& [name, sig] : now) f << name << " " << sig << "\n";
        GTEST_SKIP() << "signature written to " << kSignatureFile;
    }
    std::ifstream f(kSignatureFile);
    ASSERT_TRUE(f) << "no stored signature at " << kSignatureFile;
    std::map<std::string, std::string> stored;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string name, sig;
        in >> name >> sig;
        stored[name] = sig;
    }
    // A variant missing from the file reads as an empty signature here, so it fails by name.
    for (auto& [name, sig] : now) EXPECT_EQ(stored[name], sig) << name << " plays differently from its signature";
    // The lookups above have added any missing names, so a larger size means the file holds a
    // variant that is no longer played.
    EXPECT_EQ(stored.size(), now.size());
}

}  // namespace
}  // namespace ludo::test
