// Graph answers as the game reads them, and backend answers as the game's
// client decodes them: whatever arrives, nothing throws or crashes.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/backend_json_client.hpp"
#include "platform/net/graph_answer.hpp"

namespace {

class Canned final : public ludo::platform::net::JsonBackendClient {
public:
    Canned() : JsonBackendClient("T") {}
    int status = 200;
    std::string body;

protected:
    // Answers before returning, with the same status and body whatever was asked, so each of the
    // five decoders meets the same bytes.
    void transmit(uint64_t id, const std::string&, const std::string&, const std::string&) override {
        deliver(id, status, body);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view raw(reinterpret_cast<const char*>(data), size);
    // The results are dropped; these three calls only have to return without throwing.
    ludo::platform::parseGraphProfile(raw);
    ludo::platform::parseGraphList(raw);
    ludo::platform::graphErrorMessage(raw);

    Canned c;
    // The first byte sets the status and stays part of the body. An input opening with '{' (0x7B,
    // odd) arrives as a 400, and the same object behind a space (0x20) as a 200. Empty input gives
    // 200.
    c.status = size && (data[0] & 1) ? 400 : 200;
    c.body = std::string(raw);
    int answers = 0;
    // Success and failure raise the same counter, since either one counts as an answer.
    auto fail = [&](const ludo::platform::BackendError&) { ++answers; };
    c.loginWithCustomId("x", true, [&](const ludo::platform::LoginResult&) { ++answers; }, fail);
    c.getUserData("", [&](const ludo::platform::UserData&) { ++answers; }, fail);
    c.getFriendsList(true, [&](const std::vector<ludo::platform::FriendInfo>&) { ++answers; }, fail);
    c.getRealtimeToken("rt", [&](const std::string&) { ++answers; }, fail);
    c.updateUserData({{"k", "v"}}, true, [&] { ++answers; }, fail);
    c.service();
    if (answers != 5) __builtin_trap();  // every call answers exactly once
    return 0;
}
