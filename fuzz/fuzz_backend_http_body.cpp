// Backend calls with arbitrary bodies and tickets, through the whole core on a
// real SQLite store: nothing may crash, and every answer must be JSON.
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "services/backend/backend_core.hpp"

namespace {

using namespace ludo::backend;

struct Harness {
    // The process id keeps fuzzers running side by side from sharing one store file.
    std::string path = "/dev/shm/ludo-fuzz-backend-" + std::to_string(getpid()) + ".sqlite";
    std::unique_ptr<Storage> storage;
    std::unique_ptr<PasswordPool> passwords;
    std::unique_ptr<BackendCore> core;
    // Filled by the login in the constructor and lent to inputs that bring no ticket of their own.
    std::string ticket;

    Harness() {
        std::remove(path.c_str());
        storage = openSqliteStorage({path, 2});
        passwords = std::make_unique<PasswordPool>(1, 8, PasswordCost{1, 8192});
        BackendOptions o;
        o.titleId = "T";
        o.outboxDir = "/dev/shm/ludo-fuzz-outbox-" + std::to_string(getpid());
        o.appIds = {"rt"};
        // Time stands still, so by this clock the ticket does not age however long the run lasts.
        o.clock = [] { return int64_t(1'800'000'000); };
        core = std::make_unique<BackendCore>(o, *storage, *passwords, std::string(32, 's'), nullptr);
        auto r = core->handle("LoginWithCustomId", R"({"TitleId":"T","CustomId":"fuzz","CreateAccount":true})", "");
        ticket = nlohmann::json::parse(r.body)["data"]["SessionTicket"];
        // Static because the atexit handler is a captureless lambda and can name only static data.
        // The handler is registered before this constructor ends, so at exit the static Harness is
        // destroyed first, and the files are removed after its store is gone.
        static std::string cleanup;
        cleanup = "rm -rf " + path + " " + path + "-wal " + path + "-shm " + o.outboxDir;
        std::atexit([] { (void)std::system(cleanup.c_str()); });
    }
};

// Built on the first non-empty input and kept for the whole process, so what one input stores is
// still there for the next.
Harness& harness() {
    static Harness h;
    return h;
}

const char* const kCalls[] = {"LoginWithCustomId", "LoginWithFacebook", "LoginWithEmail", "RegisterWithEmail",
                              "LinkFacebookAccount", "SendAccountRecoveryEmail", "ResetPassword", "GetUserData",
                              "UpdateUserData", "UpdateUserTitleDisplayName", "GetFriendsList", "AddFriend",
                              "RemoveFriend", "GetRealtimeToken", "Unknown"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    auto& h = harness();
    // The whole byte picks the call, high bit included: 0x80 is 128, and 128 % 15 is 8, so it runs
    // UpdateUserData with the ticket taken from the input.
    const char* call = kCalls[data[0] % (sizeof kCalls / sizeof kCalls[0])];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    // High bit of the first byte: the rest is "ticket\nbody" instead of a body under a good ticket.
    std::string ticket = h.ticket;
    if (data[0] & 0x80) {
        // Without a newline everything is ticket and the body is empty.
        auto nl = rest.find('\n');
        ticket = std::string(rest.substr(0, nl));
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    Reply r = h.core->handle(call, rest, ticket);
    auto j = nlohmann::json::parse(r.body, nullptr, false);
    // With exceptions off, a failed parse gives a discarded value, which is not an object, so the
    // first test covers broken JSON as well.
    if (!j.is_object() || r.status < 200 || r.status > 599) std::abort();
    return 0;
}
