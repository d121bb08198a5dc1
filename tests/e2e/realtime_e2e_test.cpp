// A ludo-server process and two game-side client processes meeting in one
// room over UDP on 127.0.0.1. The clients are this test program run again
// with LUDO_RT_E2E_CLIENT set; they print what they heard and the test reads it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/net_realtime_client.hpp"
#include "services/host/data_files.hpp"
#include "services/protocol/auth_token.hpp"

namespace {

// Within one burst of the per-client event budget.
constexpr int kEvents = 50;
constexpr const char* kApp = "e2e-realtime-app";
// Text rather than a number, so the leading zeros survive. Creator and joiner must use the same
// name.
constexpr const char* kRoom = "00424242";

// Steady time, so a change of the wall clock cannot stretch or cut a deadline. Only differences
// between two readings mean anything.
double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ---- the client process ----

struct ClientListener : ludo::platform::RealtimeListener {
    // The callbacks only record what happened; the waits in runClient read these flags to decide
    // when to go on.
    bool master = false, joined = false, down = false, roomListed = false, joinFailed = false;
    int others = 0;
    std::vector<std::string> lines;
    void onConnectedToMaster() override { master = true; }
    void onDisconnected(const std::string& cause) override {
        // Ends the current wait in runClient at once instead of letting it run to the deadline.
        down = true;
        lines.push_back("disconnected " + cause);
    }
    void onRoomListUpdate(const std::vector<ludo::platform::RoomInfo>& rooms) override {
        // Once seen, the room stays listed, even if a later update no longer names it.
        for (const auto& r : rooms) roomListed |= r.name == kRoom;
    }
    void onJoinedRoom() override { joined = true; }
    void onJoinRoomFailed(int, const std::string&) override { joinFailed = true; }
    void onMemberEntered(const ludo::platform::Member&) override { ++others; }
    void onEvent(uint8_t code, const ludo::platform::EventContent& content, int sender) override {
        const int32_t* value = std::get_if<int32_t>(&content);
        // parse reads the fields back in this order: code, value, sender. A content that is not an
        // int32_t is printed as "?".
        lines.push_back("event " + std::to_string(code) + " " + (value ? std::to_string(*value) : "?") + " " +
                        std::to_string(sender));
    }
};

// Plays one side of the exchange and returns the process's exit status, 0 or 1. All four
// LUDO_RT_E2E_ variables must be set, as getenv's result is used unchecked. Any role but "create"
// joins.
int runClient() {
    const std::string role = std::getenv("LUDO_RT_E2E_CLIENT");
    const std::string user = std::getenv("LUDO_RT_E2E_USER");
    const auto port = static_cast<uint16_t>(std::atoi(std::getenv("LUDO_RT_E2E_PORT")));
    ludo::platform::net::NetRealtimeClient client("127.0.0.1", port);
    ClientListener l;
    client.addListener(&l);
    ludo::platform::RealtimeSettings s;
    s.appId = kApp;
    s.username = user;
    s.token = std::getenv("LUDO_RT_E2E_TOKEN");
    client.connect(s);
    // One deadline for all the stages together, not 20 seconds for each.
    const double deadline = seconds() + 20;
    // Keeps servicing the client until the condition holds, the connection drops or time runs out.
    // The condition is asked once more at the end, so one that came true in the last round still
    // counts.
    auto until = [&](auto done) {
        while (!done() && !l.down && seconds() < deadline) {
            client.service();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    // Prints what was heard so far as well, so the test's failure message shows how far this side
    // got.
    auto fail = [&](const char* why) {
        std::printf("fail %s\n", why);
        for (const auto& line : l.lines) std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        return 1;
    };
    if (!until([&] { return l.master; })) return fail("no master server");
    client.joinLobby();
    if (!until([&] { return client.isInLobby(); })) return fail("no lobby");
    if (role == "create") {
        ludo::platform::RoomOptions o;
        o.maxMembers = 2;
        o.lobbyKeys = {"pc"};
        o.properties = {{"pc", int32_t{500}}};
        client.createRoom(kRoom, o);
        // Waits for the joiner too, so that no event is raised while the creator is alone in the
        // room.
        if (!until([&] { return l.joined && l.others == 1; })) return fail("nobody came");
    } else {
        // The room shows up in the lobby list, as a code typed by a friend would find it.
        if (!until([&] { return l.roomListed; })) return fail("room never listed");
        client.joinRoom(kRoom);
        // Either answer ends the wait; the second test then turns a refusal into a failure.
        if (!until([&] { return l.joined || l.joinFailed; }) || !l.joined) return fail("join refused");
    }
    std::printf("me %d\n", client.localNumber());
    for (const auto& m : client.room().members) std::printf("member %d %s\n", m.number, m.name.c_str());
    // Raised in bursts between services, as a match does, reliable and in order.
    for (int i = 0; i < kEvents; ++i) {
        // The value is the running index and the code cycles through 50, 51 and 52, so i = 49 goes
        // out as code 51. The test works out the same numbers to check order and content.
        client.raiseEvent(static_cast<uint8_t>(50 + i % 3), int32_t{i}, true);
        // Serviced after i = 9, 19, 29, 39 and 49, which makes five bursts of ten.
        if (i % 10 == 9) client.service();
    }
    auto heard = [&] {
        int n = 0;
        for (const auto& line : l.lines) n += line.rfind("event ", 0) == 0;
        return n;
    };
    if (!until([&] { return heard() >= kEvents; })) return fail("events missing");
    for (const auto& line : l.lines) std::printf("%s\n", line.c_str());
    // Stay until the other side has had everything, then leave like the game does.
    const double linger = seconds() + 0.5;
    // Waits by servicing rather than by a plain sleep, so the connection is still attended to
    // while the other side catches up.
    until([&] { return seconds() > linger; });
    client.leaveRoom();
    client.sendOutgoingCommands();
    std::printf("done\n");
    // The process ends through _Exit, which does not flush stdio, so unflushed lines would be
    // lost.
    std::fflush(stdout);
    return 0;
}

// Runs before gtest's main when this program is a client.
const int kClientMode = [] {
    // The initializer of a namespace-scope constant runs before main, so a client never starts the
    // tests. Without the variable it yields 0 and the tests run as usual.
    if (std::getenv("LUDO_RT_E2E_CLIENT")) std::_Exit(runClient());
    return 0;
}();

// ---- the test side ----

struct Child {
    // A pid of -1 means there is no process to reap, and an `out` of -1 no pipe to close.
    // Otherwise this object owns both.
    pid_t pid = -1;
    int out = -1;
    std::string buffer;

    Child() = default;
    // The source gives up both handles, or its destructor would kill the process and close the
    // pipe that now belong to the new object.
    Child(Child&& o) noexcept : pid(o.pid), out(o.out), buffer(std::move(o.buffer)) {
        o.pid = -1;
        o.out = -1;
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Starts argv[0] with its standard output going into a pipe that line() reads. `env` is added
    // to the inherited environment and replaces variables of the same name.
    static Child spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
        int fds[2];
        if (pipe(fds) != 0) return {};
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            // Reached only when execv fails. _exit leaves the copied stdio buffers and exit
            // handlers of the test program alone.
            _exit(127);
        }
        // While the parent held this write end open, read would never report the end of the
        // child's output.
        close(fds[1]);
        Child c;
        c.pid = pid;
        c.out = fds[0];
        return c;
    }
    // The next line of output, or nothing once `limit` seconds have passed or the output ended.
    std::optional<std::string> line(double limit) {
        const double until = seconds() + limit;
        for (;;) {
            // Lines already received are handed out before the clock is looked at, so one read
            // that brought several lines serves several calls.
            auto nl = buffer.find('\n');
            if (nl != std::string::npos) {
                std::string l = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                return l;
            }
            double left = until - seconds();
            if (left <= 0) return std::nullopt;
            pollfd p{out, POLLIN, 0};
            // The added millisecond rounds up: with 0.0004 s left the cast gives 0, and the loop
            // would spin instead of waiting 1 ms.
            if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
            char chunk[4096];
            ssize_t n = read(out, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    // The limit applies to each line anew, not to the whole output. Normally the loop stops when
    // the child exits and its pipe ends.
    std::vector<std::string> allLines(double limit) {
        std::vector<std::string> lines;
        while (auto l = line(limit)) lines.push_back(*l);
        return lines;
    }
    // Returns the exit status, or -1 when the child died by a signal or had to be killed after
    // `limit` seconds.
    int wait(double limit) {
        const double until = seconds() + limit;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (seconds() > until) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A failed ASSERT leaves the test early; this keeps the server and clients from outliving it.
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }
};

struct Heard {
    int me = 0;
    // Keyed by member number, so the two sides compare equal whatever order they printed the
    // members in.
    std::map<int, std::string> members;
    std::vector<std::tuple<int, int, int>> events;  // code, value, sender
    bool done = false;
    std::vector<std::string> raw;
};

// The first word of a line decides how it is read. Other lines, such as "fail ...", are kept only
// in `raw` for the failure messages. Fields split at spaces, so member names must not contain any.
Heard parse(const std::vector<std::string>& lines) {
    Heard h;
    h.raw = lines;
    for (const auto& line : lines) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "me") {
            in >> h.me;
        } else if (word == "member") {
            int n;
            std::string name;
            in >> n >> name;
            h.members[n] = name;
        } else if (word == "event") {
            int code, value, sender;
            in >> code >> value >> sender;
            h.events.emplace_back(code, value, sender);
        } else if (word == "done") {
            h.done = true;
        }
    }
    return h;
}

std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST(RealtimeProcesses, TwoClientsOfALudoServerExchangeEventsInOrderStampedBySender) {
    const std::string server = std::string(LUDO_BINARY_DIR) + "/apps/ludo-server";
    ASSERT_TRUE(std::filesystem::exists(server)) << server;
    auto data = std::filesystem::temp_directory_path() / ("ludo-rt-e2e-" + std::to_string(getpid()));
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);

    // Port 0 lets the system pick free ports, so runs do not collide.
    Child s = Child::spawn({server, "--data", data.string(), "--host", "127.0.0.1", "--backend-port", "0",
                            "--social-port", "0", "--realtime-port", "0", "--chat-port", "0", "--realtime-app-id", kApp},
                           {});
    int port = 0;
    bool ready = false;
    // Lines that do not match leave `port` as it is. The port has to be announced before "ready",
    // since reading stops there.
    while (auto l = s.line(20)) {
        std::sscanf(l->c_str(), "realtime listening on udp 127.0.0.1:%d", &port);
        if (*l == "ready") {
            ready = true;
            break;
        }
    }
    ASSERT_TRUE(ready && port > 0) << "ludo-server did not start";

    // The backend would hand these out; the test signs them with the server's own secret.
    std::string why;
    std::string secret = ludo::host::loadOrCreateSecretFile((data / "secret.key").string(), &why);
    ASSERT_FALSE(secret.empty()) << why;
    ludo::protocol::TokenSigner signer(secret);
    auto client = [&](const std::string& role, const std::string& user) {
        // The forked child is still this program when it calls execv, so /proc/self/exe starts the
        // same binary again, now as a client.
        return Child::spawn({"/proc/self/exe"},
                            {{"LUDO_RT_E2E_CLIENT", role},
                             {"LUDO_RT_E2E_USER", user},
                             {"LUDO_RT_E2E_PORT", std::to_string(port)},
                             {"LUDO_RT_E2E_TOKEN", signer.issue(user, kApp, 600, ludo::protocol::unixNow())}});
    };
    Child creator = client("create", "player-one");
    Child joiner = client("join", "player-two");
    // Both clients are already running, so reading one after the other is fine: the joiner's
    // fifty-odd short lines wait in its pipe meanwhile.
    Heard a = parse(creator.allLines(30));
    Heard b = parse(joiner.allLines(30));
    EXPECT_EQ(creator.wait(10), 0) << join(a.raw);
    EXPECT_EQ(joiner.wait(10), 0) << join(b.raw);
    ASSERT_TRUE(a.done && b.done) << join(a.raw) << join(b.raw);

    // Both see the same room: the names are the identities the tokens proved.
    const std::map<int, std::string> members{{a.me, "player-one"}, {b.me, "player-two"}};
    EXPECT_EQ(a.members, members);
    EXPECT_EQ(b.members, members);
    EXPECT_NE(a.me, b.me);

    // Each side must hear exactly the other's fifty events. An echo of its own would raise the
    // count to 100, and a lost or repeated one would break the size check or the index check.
    for (const auto& [who, heard, other] : {std::tuple{"creator", &a, b.me}, std::tuple{"joiner", &b, a.me}}) {
        ASSERT_EQ(heard->events.size(), static_cast<size_t>(kEvents)) << who;
        for (int i = 0; i < kEvents; ++i) {
            const auto& [code, value, sender] = heard->events[i];
            ASSERT_EQ(value, i) << who << ": out of order";
            EXPECT_EQ(code, 50 + i % 3) << who;
            EXPECT_EQ(sender, other) << who << ": stamped with someone else's number";
        }
    }

    kill(s.pid, SIGTERM);
    // A 0 here means the server handled SIGTERM and exited by itself; being ended by the signal
    // would give -1. The data directory goes only after that.
    EXPECT_EQ(s.wait(10), 0);
    std::filesystem::remove_all(data);
}

}  // namespace
