// The game's command line refuses what it cannot play, and says why.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Runs the built ludo program through a shell and judges it only from outside, by its exit status
// and its combined output. Each test hands an argument string to Ludo and checks the Ran it gets
// back. Refusals must give status 2, the reason in the output and no "match:" text, while matches
// that play must end with 0. The online test also reads the transcript file the game leaves
// behind.
struct Ran {
    // Stays -1 when the shell could not be started, which matches neither the 0 nor the 2 the
    // tests expect.
    int status = -1;
    std::string output;
};

// Runs the game with `args`, its standard output and error together.
Ran Ludo(const std::string& args) {
    // The process id keeps test programs running side by side out of each other's data.
    auto data = std::filesystem::temp_directory_path() / ("ludo-options-" + std::to_string(getpid()));
    // The shell splits `args` at spaces, so they are passed unquoted. popen captures standard
    // output only, hence the 2>&1.
    std::string cmd = std::string(LUDO_BINARY_DIR) + "/apps/ludo --data " + data.string() + " " + args + " 2>&1";
    Ran r;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    // pclose waits for the game to end, so the data directory is removed only after that.
    int st = pclose(p);
    // A death by signal becomes 128 plus its number, so signal 11 gives 139 and a crash cannot
    // pass for a refusal with status 2.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    std::filesystem::remove_all(data);
    return r;
}

TEST(LudoOptions, RuleChoicesAreZeroOrOne) {
    // A 2 in each position in turn, a two-digit value that starts with a legal 1, a negative, then
    // one choice too few and one too many.
    for (const char* rules : {"2,0,0", "0,2,0", "0,0,2", "1,1,10", "0,-1,0", "1,1", "1,1,1,1"}) {
        Ran r = Ludo(std::string("--headless --autoplay --mode custom --seed 4 --rules ") + rules);
        EXPECT_EQ(r.status, 2) << rules << ": " << r.output;
        EXPECT_NE(r.output.find("--rules takes three choices of 0 or 1"), std::string::npos) << rules << ": " << r.output;
        EXPECT_EQ(r.output.find("match:"), std::string::npos) << rules << ": a match was played";
    }
}

TEST(LudoOptions, EveryLegalRuleChoicePlaysAWholeMatch) {
    for (const char* rules : {"0,0,0", "1,0,1", "1,1,1"}) {
        Ran r = Ludo(std::string("--headless --autoplay --seats 2 --mode custom --seed 4 --rules ") + rules);
        EXPECT_EQ(r.status, 0) << rules << ": " << r.output;
        EXPECT_NE(r.output.find("coins:"), std::string::npos) << rules << ": " << r.output;
    }
}

TEST(LudoOptions, OnlineOptionsThatCannotWorkAreRefused) {
    struct Case {
        const char* args;
        const char* why;
    };
    // Codes of seven digits, of eight characters with a letter and of nine digits; then a server
    // with no value, with no host, and with a port above 65535.
    const Case cases[] = {
        {"--code 1234567", "--code takes the room's 8 digits"},
        {"--code 1234567a", "--code takes the room's 8 digits"},
        {"--code 123456789", "--code takes the room's 8 digits"},
        {"--server", "--server takes HOST or HOST:PORT"},
        {"--server :8470", "--server takes HOST or HOST:PORT"},
        {"--server host:70000", "--server takes HOST or HOST:PORT"},
        {"--online --email a@b.example", "--email and --password go together"},
    };
    for (const Case& c : cases) {
        Ran r = Ludo(std::string("--headless --autoplay ") + c.args);
        EXPECT_EQ(r.status, 2) << c.args << ": " << r.output;
        EXPECT_NE(r.output.find(c.why), std::string::npos) << c.args << ": " << r.output;
        EXPECT_EQ(r.output.find("match:"), std::string::npos) << c.args << ": a match was played";
    }
}

// With the services inside the process a lone player gets bots and plays through; the
// transcript begins with the room he made and ends with the match.
TEST(LudoOptions, AnOnlineMatchWithTheServicesInsideThePlaysThroughAndRecordsTheRoom) {
    // Kept outside the data directory, which Ludo deletes before it returns.
    auto transcript = std::filesystem::temp_directory_path() / ("ludo-online-" + std::to_string(getpid()) + ".jsonl");
    Ran r = Ludo("--headless --autoplay --online --type TwoPlayer --mode Quick --bet 2000 --seed 3 --transcript " +
                 transcript.string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("match: Quick TwoPlayer online, room "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("_BOT0 (bot)"), std::string::npos) << r.output;
    std::FILE* f = std::fopen(transcript.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    std::filesystem::remove(transcript);
    // rfind from position 0 can match only at the very start, so the room record must be the first
    // thing in the file.
    EXPECT_EQ(text.rfind("{\"created\":true,\"event\":\"room\"", 0), 0u) << text.substr(0, 200);
    const size_t start = text.find("\"event\":\"start\"");
    const size_t match = text.find("{\"match\":");
    EXPECT_NE(start, std::string::npos);
    EXPECT_LT(start, match);
    EXPECT_NE(text.find("\"event\":\"end\""), std::string::npos);
}

}  // namespace
