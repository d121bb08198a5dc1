// Two game processes play each other through a ludo-server over real UDP and HTTP on
// 127.0.0.1: they must end with the same board, and when one of them is killed mid-match
// the other is ranked first and paid, and the server keeps what he was paid.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend_server.hpp"
#include "services/protocol/defaults.hpp"

namespace ludo::test {
namespace {

using namespace std::chrono_literals;

// One `ludo --headless --autoplay --online` process, its output kept in a file.
class GameProcess {
public:
    GameProcess(const std::string& outFile, std::vector<std::string> args) : out_(outFile) {
        args.insert(args.begin(), std::string(LUDO_BINARY_DIR) + "/apps/ludo");
        pid_ = fork();
        if (pid_ == 0) {
            int fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~GameProcess() { kill9(); }
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    std::string output() const {
        std::ifstream in(out_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // The exit status, or -1 when it did not end in time (it is killed then).
    int wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            std::this_thread::sleep_for(20ms);
        }
        kill9();
        return -1;
    }
    void kill9() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    std::string out_;
    pid_t pid_ = -1;
};

// What a game process printed of its match.
struct Printed {
    std::string digest;
    std::string firstId;  // the seat ranked first
    bool firstIsYou = false;
    int firstPaid = -1;
    long coinsAfter = -1;
};

Printed Read(const std::string& out) {
    Printed p;
    std::smatch m;
    if (std::regex_search(out, m, std::regex("digest ([0-9a-f]{16})"))) p.digest = m[1];
    if (std::regex_search(out, m, std::regex("\\n1\\. seat [0-9]+ ([^ \\n]+)( \\(you\\))?[^:\\n]*: ([0-9]+) coins paid")))
        p.firstId = m[1], p.firstIsYou = m[2].matched, p.firstPaid = std::stoi(m[3]);
    if (std::regex_search(out, m, std::regex("coins: -?[0-9]+ -> (-?[0-9]+)"))) p.coinsAfter = std::stol(m[1]);
    return p;
}

class OnlineMatchE2E : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("ludo-online-e2e-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        server_ = std::make_unique<ServerProcess>((dir_ / "server").string());
        ASSERT_TRUE(server_->ready()) << server_->logText();
    }
    void TearDown() override {
        server_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::unique_ptr<GameProcess> player(const std::string& guest, uint64_t seed) {
        return std::make_unique<GameProcess>(
            (dir_ / (guest + ".out")).string(),
            std::vector<std::string>{"--headless", "--autoplay", "--online", "--server",
                                     "127.0.0.1:" + std::to_string(server_->backendPort()), "--realtime-port",
                                     std::to_string(server_->realtimePort()), "--chat-port",
                                     std::to_string(server_->chatPort()), "--type", "TwoPlayer", "--bet", "500",
                                     "--speed", "40", "--seed", std::to_string(seed), "--guest", guest});
    }
    // The coins the server keeps for a guest, read as that guest.
    long serverCoins(const std::string& guest) {
        ApiClient api(server_->backendPort());
        auto login = api.call("LoginWithCustomId", {{"TitleId", protocol::kDefaultBackendTitleId},
                                                     {"CustomId", guest},
                                                     {"CreateAccount", false}});
        if (!login.ok()) return -1;
        auto data = api.call("GetUserData", json::object(), login.data()["SessionTicket"].get<std::string>());
        if (!data.ok()) return -1;
        return std::stol(data.data()["Data"]["Coins"]["Value"].get<std::string>());
    }

    std::filesystem::path dir_;
    std::unique_ptr<ServerProcess> server_;
};

TEST_F(OnlineMatchE2E, TwoProcessesPlayATwoPlayerMatchToTheSameEndAndTheServerKeepsTheCoins) {
    auto a = player("e2e-ana", 1);
    // The second searches once the first has its room, so they meet rather than both creating one.
    ASSERT_TRUE(a->waitForOutput("in room", 30s)) << a->output();
    auto b = player("e2e-bo", 2);
    EXPECT_EQ(a->wait(90s), 0) << a->output();
    EXPECT_EQ(b->wait(90s), 0) << b->output();
    const std::string outA = a->output(), outB = b->output();
    Printed pa = Read(outA), pb = Read(outB);
    ASSERT_FALSE(pa.digest.empty()) << outA;
    EXPECT_EQ(pa.digest, pb.digest) << outA << "\n---\n" << outB;
    EXPECT_EQ(pa.firstId, pb.firstId);
    EXPECT_NE(pa.firstIsYou, pb.firstIsYou) << "exactly one of the two is first";
    EXPECT_EQ(pa.firstPaid, 1000);
    // Each one's record on the server holds what his process says he has.
    EXPECT_EQ(serverCoins("e2e-ana"), pa.coinsAfter);
    EXPECT_EQ(serverCoins("e2e-bo"), pb.coinsAfter);
    EXPECT_EQ(pa.coinsAfter + pb.coinsAfter, 5000 + 5000);  // the winner took the loser's bet
}

TEST_F(OnlineMatchE2E, KillingOneMidMatchLeavesTheOtherFirstAndPaidOnTheServer) {
    auto a = player("e2e-cy", 3);
    ASSERT_TRUE(a->waitForOutput("in room", 30s)) << a->output();
    auto b = player("e2e-di", 4);
    ASSERT_TRUE(b->waitForOutput("in room", 30s)) << b->output();
    // Both are in the match a moment after the room is full (3 s of game time at 40 times).
    std::this_thread::sleep_for(1500ms);
    b->kill9();
    ASSERT_EQ(a->wait(90s), 0) << a->output();
    Printed pa = Read(a->output());
    EXPECT_TRUE(pa.firstIsYou) << a->output();
    EXPECT_EQ(pa.firstPaid, 1000) << a->output();
    EXPECT_EQ(pa.coinsAfter, 5500);
    EXPECT_EQ(serverCoins("e2e-cy"), 5500);
}

}  // namespace
}  // namespace ludo::test
