#include "services/backend/backend_core.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <mutex>
#include <set>
#include <unordered_map>

namespace ludo::backend {

using nlohmann::json;

namespace {

// Ties a call to its name on the wire. A call without a row in the table below cannot be reached
// through handle(), since callByName() finds nothing for it.
struct CallNameEntry {
    Call call;
    const char* name;
};
constexpr CallNameEntry kCalls[] = {
    {Call::LoginWithCustomId, "LoginWithCustomId"},
    {Call::LoginWithFacebook, "LoginWithFacebook"},
    {Call::LoginWithEmail, "LoginWithEmail"},
    {Call::RegisterWithEmail, "RegisterWithEmail"},
    {Call::LinkFacebookAccount, "LinkFacebookAccount"},
    {Call::SendAccountRecoveryEmail, "SendAccountRecoveryEmail"},
    {Call::ResetPassword, "ResetPassword"},
    {Call::GetUserData, "GetUserData"},
    {Call::UpdateUserData, "UpdateUserData"},
    {Call::UpdateUserTitleDisplayName, "UpdateUserTitleDisplayName"},
    {Call::GetFriendsList, "GetFriendsList"},
    {Call::AddFriend, "AddFriend"},
    {Call::RemoveFriend, "RemoveFriend"},
    {Call::GetRealtimeToken, "GetRealtimeToken"},
    {Call::Logout, "Logout"},
};

// Leaves retryAfter at 0; refusals that carry a waiting time go through tooMany() instead. Being
// noreturn, it may end functions that return a value, as session() and run() do.
[[noreturn]] void fail(ErrorCode code, std::string message) { throw ApiError{code, std::move(message)}; }

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// count as below 0x20. With it, bytes from 0x80 up pass and only 0x00 to 0x1F and 0x7F are
// refused.
bool hasControl(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Reads typed members out of a JSON object and throws an ApiError that names the member when its
// type or length is wrong. A member set to null counts as absent throughout.
class Fields {
public:
    // Keeps a reference, so the JSON value must outlive this object. The strings that text()
    // returns are copies and may be kept.
    explicit Fields(const json& j) : j_(j) {}
    // Required means present, not filled: an empty string passes, so callers that need content
    // test for it themselves. The caller picks the error for an overlong value, so an oversized
    // CustomId answers InvalidCustomId rather than a general InvalidRequest.
    std::string text(const char* name, bool required, size_t maxBytes, ErrorCode tooLong) const {
        auto it = j_.find(name);
        if (it == j_.end() || it->is_null()) {
            if (required) fail(ErrorCode::InvalidRequest, std::string(name) + " is missing.");
            return {};
        }
        if (!it->is_string()) fail(ErrorCode::InvalidRequest, std::string(name) + " must be a text.");
        const auto& s = it->get_ref<const std::string&>();
        // Limits count bytes, not letters: in UTF-8 an "é" uses two of them. The text is looked at
        // by reference, so an overlong one is refused before it is copied.
        if (s.size() > maxBytes) fail(tooLong, std::string(name) + " is too long.");
        return s;
    }
    bool flag(const char* name) const {
        auto it = j_.find(name);
        if (it == j_.end() || it->is_null()) return false;
        if (!it->is_boolean()) fail(ErrorCode::InvalidRequest, std::string(name) + " must be true or false.");
        return it->get<bool>();
    }
    // Hands out the raw value for members that are lists or objects. The pointer leads into the
    // JSON value given to the constructor and is good only as long as that lives.
    const json* find(const char* name) const {
        auto it = j_.find(name);
        return it == j_.end() || it->is_null() ? nullptr : &*it;
    }

private:
    const json& j_;
};

// A check of form only: exactly one '@' with something on both sides, no space and no control
// character. "a@b" is the shortest address that passes; "@b", "a@" and "a@b@c" fail.
// writeRecoveryMail() relies on the ban on control characters.
void checkEmail(const std::string& email, const Limits& l) {
    auto at = email.find('@');
    if (email.size() < 3 || email.size() > l.maxEmailBytes || at == std::string::npos || at == 0 ||
        at + 1 == email.size() || email.find('@', at + 1) != std::string::npos || hasControl(email) ||
        email.find(' ') != std::string::npos)
        fail(ErrorCode::InvalidEmailAddress, "The e-mail address is not valid.");
}

void checkKey(const std::string& key, const Limits& l) {
    if (key.empty() || key.size() > l.maxKeyBytes || hasControl(key))
        fail(ErrorCode::InvalidKey, "Keys must be 1 to " + std::to_string(l.maxKeyBytes) +
                                        " characters without control characters.");
}

std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Makes a 32-byte key from the server secret for one use, by hashing the label with the secret as
// the key. Different labels give unrelated keys, so a reset token does not pass as a session
// ticket. Changing a label voids the tokens signed under it.
std::string derive(const std::string& secret, const char* label) {
    unsigned char out[32];
    // The library takes keys of at most crypto_generichash_KEYBYTES_MAX bytes, so a longer secret
    // counts only up to that length.
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(label), std::strlen(label),
                       reinterpret_cast<const unsigned char*>(secret.data()),
                       std::min<size_t>(secret.size(), crypto_generichash_KEYBYTES_MAX));
    return std::string(reinterpret_cast<char*>(out), sizeof out);
}

// Gives two upper-case digits for each random byte: randomHex(8) has 16 characters. parsePurpose()
// demands exactly that length for a ticket id, so the two must change together.
std::string randomHex(size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    // One place more than the digits, because sodium_bin2hex also writes a closing NUL; pop_back()
    // takes it off again.
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<unsigned char*>(raw.data()), raw.size());
    hex.pop_back();
    for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

// Ties a reset link to the password it replaces, so a used link stops working.
std::string resetPurpose(const std::string& currentHash) {
    unsigned char out[8];
    // A short digest goes into the token instead of the stored hash, so the mailed link does not
    // carry the hash itself. Eight bytes become 16 digits, and the 17th place of the buffer holds
    // the NUL.
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(currentHash.data()), currentHash.size(),
                       nullptr, 0);
    char hex[17];
    sodium_bin2hex(hex, sizeof hex, out, sizeof out);
    return std::string("reset:") + hex;
}

// A text as json::dump writes it (no ASCII escaping, bad UTF-8 replaced):
// plain ASCII here, anything else through the library.
void appendJsonText(std::string& out, const std::string& s) {
    // One byte outside ASCII sends the whole text through the library, which checks the UTF-8 and
    // puts a replacement character where it is broken. The library writes the quotes too, hence
    // the early return.
    if (std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
        return;
    }
    out += '"';
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char u[8];
                    std::snprintf(u, sizeof u, "\\u%04x", static_cast<unsigned>(c));
                    out += u;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

}  // namespace

// The match is exact and heeds case: "logout" finds nothing. The table is short enough to be
// walked each time.
std::optional<Call> callByName(std::string_view name) {
    for (auto& c : kCalls)
        if (name == c.name) return c.call;
    return std::nullopt;
}

// Gives an empty text, never null, for a value that has no row in the table.
const char* callName(Call call) {
    for (auto& c : kCalls)
        if (c.call == call) return c.name;
    return "";
}

// Checks form and size only; whether a title, player or ticket is real is found out later in Impl.
// The first failure throws, so a Request that is returned has passed each check for its call, and
// members the call does not use keep their defaults.
Request decodeRequest(Call call, std::string_view body, const Limits& l) {
    if (body.size() > l.maxBodyBytes) fail(ErrorCode::RequestTooLarge, "The request is too large.");
    // An empty body stands for an empty object, so Logout needs none. Parsing is told not to
    // throw: broken JSON comes back as a discarded value, and the next line answers it together
    // with lists, numbers and other non-objects.
    json j = body.empty() ? json::object() : json::parse(body.begin(), body.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) fail(ErrorCode::InvalidRequest, "The request is not a JSON object.");
    Fields f(j);
    Request r;
    r.call = call;
    const size_t tok = l.maxTokenBytes;
    switch (call) {
        case Call::LoginWithCustomId:
            r.titleId = f.text("TitleId", true, 64, ErrorCode::InvalidTitleId);
            r.customId = f.text("CustomId", true, l.maxCustomIdBytes, ErrorCode::InvalidCustomId);
            // text() lets an empty string through, and an empty id would be one login shared by
            // everybody who sends it.
            if (r.customId.empty() || hasControl(r.customId))
                fail(ErrorCode::InvalidCustomId, "The custom id must be 1 to " + std::to_string(l.maxCustomIdBytes) +
                                                     " characters without control characters.");
            r.createAccount = f.flag("CreateAccount");
            break;
        case Call::LoginWithFacebook:
            r.titleId = f.text("TitleId", true, 64, ErrorCode::InvalidTitleId);
            r.accessToken = f.text("AccessToken", true, tok, ErrorCode::InvalidSocialToken);
            r.createAccount = f.flag("CreateAccount");
            break;
        case Call::LoginWithEmail:
        case Call::RegisterWithEmail:
            r.titleId = f.text("TitleId", true, 64, ErrorCode::InvalidTitleId);
            r.email = f.text("Email", true, l.maxEmailBytes, ErrorCode::InvalidEmailAddress);
            r.password = f.text("Password", true, l.maxPasswordBytes, ErrorCode::InvalidPassword);
            checkEmail(r.email, l);
            // The lower bound on the password holds only where one is set, here and in
            // ResetPassword. A login with a short password goes on and fails as a wrong one. The
            // upper bound in text() holds for both, before any hashing.
            if (call == Call::RegisterWithEmail) {
                if (f.flag("RequireBothUsernameAndEmail"))
                    fail(ErrorCode::InvalidRequest, "Accounts have no user name; register with an e-mail address.");
                if (r.password.size() < l.minPasswordBytes)
                    fail(ErrorCode::InvalidPassword,
                         "The password must have at least " + std::to_string(l.minPasswordBytes) + " characters.");
            }
            break;
        case Call::LinkFacebookAccount:
            r.accessToken = f.text("AccessToken", true, tok, ErrorCode::InvalidSocialToken);
            r.forceLink = f.flag("ForceLink");
            break;
        case Call::SendAccountRecoveryEmail:
            r.titleId = f.text("TitleId", true, 64, ErrorCode::InvalidTitleId);
            r.email = f.text("Email", true, l.maxEmailBytes, ErrorCode::InvalidEmailAddress);
            checkEmail(r.email, l);
            break;
        case Call::ResetPassword:
            r.token = f.text("Token", true, tok, ErrorCode::InvalidResetToken);
            r.password = f.text("Password", true, l.maxPasswordBytes, ErrorCode::InvalidPassword);
            if (r.password.size() < l.minPasswordBytes)
                fail(ErrorCode::InvalidPassword,
                     "The password must have at least " + std::to_string(l.minPasswordBytes) + " characters.");
            break;
        case Call::GetUserData:
            // An overlong id gets the code that an unknown player gets, so clients have one case
            // to handle. UpdateUserData does likewise with NotAllowed, its answer to naming
            // someone else.
            r.playerId = f.text("PlayerId", false, 64, ErrorCode::AccountNotFound);
            // Without Keys, or with an empty list, r.keys stays empty, and userDataText() then
            // applies no filter.
            if (auto* keys = f.find("Keys")) {
                if (!keys->is_array() || keys->size() > l.maxKeysPerPlayer)
                    fail(ErrorCode::InvalidRequest, "Keys must be a list of at most " +
                                                        std::to_string(l.maxKeysPerPlayer) + " keys.");
                for (auto& k : *keys) {
                    if (!k.is_string()) fail(ErrorCode::InvalidKey, "Keys must be texts.");
                    checkKey(k.get<std::string>(), l);
                    r.keys.push_back(k.get<std::string>());
                }
            }
            break;
        case Call::UpdateUserData: {
            r.playerId = f.text("PlayerId", false, 64, ErrorCode::NotAllowed);
            auto* data = f.find("Data");
            if (!data || !data->is_object()) fail(ErrorCode::InvalidRequest, "Data must be an object of texts.");
            if (data->empty()) fail(ErrorCode::InvalidRequest, "Data holds no key.");
            if (data->size() > l.maxKeysPerUpdate)
                fail(ErrorCode::TooManyKeysInUpdate,
                     "At most " + std::to_string(l.maxKeysPerUpdate) + " keys can be written at once.");
            // The request is refused whole when one entry is bad: r belongs to this call, so the
            // entries already copied vanish with the throw and nothing reaches the store.
            for (auto& [k, v] : data->items()) {
                checkKey(k, l);
                if (!v.is_string()) fail(ErrorCode::InvalidRequest, "The value of " + k + " must be a text.");
                // Text, not bytes: a NUL would be cut short by one store and kept by the other.
                if (v.get_ref<const std::string&>().find('\0') != std::string::npos)
                    fail(ErrorCode::InvalidRequest, "The value of " + k + " holds a NUL character.");
                if (v.get_ref<const std::string&>().size() > l.maxValueBytes)
                    fail(ErrorCode::ValueTooLong, "The value of " + k + " is longer than " +
                                                      std::to_string(l.maxValueBytes) + " characters.");
                r.data[k] = v.get<std::string>();
            }
            // One permission covers all keys of the update. Leaving it out means private, so data
            // becomes visible to others only when the client says "Public" in exactly that
            // spelling.
            std::string perm = f.text("Permission", false, 16, ErrorCode::InvalidRequest);
            if (perm.empty() || perm == "Private")
                r.isPublic = false;
            else if (perm == "Public")
                r.isPublic = true;
            else
                fail(ErrorCode::InvalidRequest, "Permission must be Public or Private.");
            break;
        }
        case Call::UpdateUserTitleDisplayName:
            r.displayName = f.text("DisplayName", true, l.maxDisplayNameBytes, ErrorCode::InvalidDisplayName);
            if (r.displayName.empty() || hasControl(r.displayName))
                fail(ErrorCode::InvalidDisplayName, "The display name must be 1 to " +
                                                        std::to_string(l.maxDisplayNameBytes) +
                                                        " characters without control characters.");
            break;
        case Call::GetFriendsList: r.includeFacebookFriends = f.flag("IncludeFacebookFriends"); break;
        case Call::AddFriend:
        case Call::RemoveFriend:
            r.friendId = f.text("FriendPlayerId", true, 64, ErrorCode::FriendNotFound);
            break;
        case Call::GetRealtimeToken: r.appId = f.text("AppId", true, 128, ErrorCode::InvalidAppId); break;
        case Call::Logout: break;
    }
    return r;
}

struct BackendCore::Impl {
    BackendOptions& o;
    Storage& storage;
    PasswordPool& passwords;
    SocialVerifier* social;
    protocol::TokenSigner realtime;
    protocol::TokenSigner sessions;
    protocol::TokenSigner resets;
    // These counters live in this object and not in the store. The quotas for mails and accounts
    // are separate, so using up one leaves the others untouched.
    HourlyQuota accountsByAddress{o.abuse.accountsPerAddressPerHour, o.abuse.maxTrackedKeys};
    HourlyQuota mailsByAddress{o.abuse.recoveryMailsPerAddressPerHour, o.abuse.maxTrackedKeys};
    HourlyQuota mailsByAccount{o.abuse.recoveryMailsPerAccountPerHour, o.abuse.maxTrackedKeys};
    // Failed logins are counted twice, by account and by address, under the same limits: one
    // catches many tries at a single account, the other a single address trying many accounts.
    FailureThrottle loginsByAccount{o.abuse.freeLoginFailures, o.abuse.maxLoginDelaySeconds,
                                    o.abuse.forgetLoginFailuresSeconds, o.abuse.maxTrackedKeys};
    FailureThrottle loginsByAddress{o.abuse.freeLoginFailures, o.abuse.maxLoginDelaySeconds,
                                    o.abuse.forgetLoginFailuresSeconds, o.abuse.maxTrackedKeys};
    RefusalLog accountRefusals{}, mailRefusals{}, loginRefusals{};

    // The clock can be replaced through the options, so code here must ask now() rather than the
    // system, or expiry and quotas would follow different clocks.
    int64_t now() const { return o.clock ? o.clock() : protocol::unixNow(); }
    void log(const std::string& line) const {
        if (o.log) o.log(line);
    }
    // Part of what is signed into a ticket. Since the title is in it, a ticket made for another
    // title under the same secret is not accepted here.
    std::string sessionPurpose() const { return "session:" + o.titleId; }

    void checkTitle(const Request& r) const {
        if (r.titleId != o.titleId) fail(ErrorCode::InvalidTitleId, "This game title is not known here.");
    }

    struct Session {
        std::string user, ticketId;
        int64_t expiresAt = 0;
    };

    // A ticket checked lately, by its text: its claims (so the signature is
    // not checked again) and what the store said of it, trusted for a moment.
    // A player's calls come in runs, and these cost more than the rest of a
    // quick call.
    struct KnownTicket {
        std::string user, id;
        // The generation written in the ticket; state.generation is the one the store reported.
        // The ticket is good only while the two are equal.
        int64_t expiresAt = 0, generation = 0;
        TicketState state;
        int64_t readAt = 0;
    };
    // In shards by the ticket's hash, each with its lock: the I/O threads
    // look tickets up on every read and should not queue on one lock.
    static constexpr size_t kMaxKnownTickets = 100000;
    static constexpr size_t kTicketShards = 16;
    struct TicketShard {
        std::mutex mu;
        std::unordered_map<std::string, KnownTicket> known;
    };
    mutable std::array<TicketShard, kTicketShards> ticketShards{};
    TicketShard& shardOf(const std::string& text) const {
        return ticketShards[std::hash<std::string>{}(text) % kTicketShards];
    }

    std::optional<KnownTicket> knownTicket(const std::string& text, int64_t t) const {
        if (o.ticketRecheckSeconds <= 0) return std::nullopt;
        auto& shard = shardOf(text);
        std::lock_guard lk(shard.mu);
        auto it = shard.known.find(text);
        if (it == shard.known.end()) return std::nullopt;
        const KnownTicket& k = it->second;
        if (t < k.readAt || t - k.readAt >= o.ticketRecheckSeconds || t >= k.expiresAt) return std::nullopt;
        return k;
    }
    void keepTicket(const std::string& text, KnownTicket k) const {
        if (o.ticketRecheckSeconds <= 0) return;
        auto& shard = shardOf(text);
        std::lock_guard lk(shard.mu);
        // Bounded by forgetting a whole shard at once: a refill costs one check per live ticket.
        if (shard.known.size() >= kMaxKnownTickets / kTicketShards) shard.known.clear();
        shard.known[text] = std::move(k);
    }
    void forgetTicket(const std::string& text) const {
        auto& shard = shardOf(text);
        std::lock_guard lk(shard.mu);
        shard.known.erase(text);
    }
    // Ending every ticket of a player is rare (a new password): forgetting all
    // that is known is simpler than indexing by player.
    void forgetAllTickets() const {
        for (auto& shard : ticketShards) {
            std::lock_guard lk(shard.mu);
            shard.known.clear();
        }
    }


    // A ticket names its player, his ticket generation when it was issued and
    // an id of its own, so a reset or a change of password (a new generation)
    // ends every earlier one and a logout ends one.
    static bool parsePurpose(const std::string& purpose, const std::string& base, int64_t* generation,
                             std::string* ticketId) {
        if (purpose.size() <= base.size() + 1 || purpose.compare(0, base.size(), base) != 0 || purpose[base.size()] != '|')
            return false;
        // For base "session:ab" and purpose "session:ab|3|00112233AABBCCDD" the rest is
        // "3|00112233AABBCCDD": the bar is at 1, and 18 - 1 - 1 leaves the 16 characters of the
        // id.
        std::string rest = purpose.substr(base.size() + 1);
        auto bar = rest.find('|');
        // At most 18 digits are let through, and any such number fits in 64 bits, so stoll below
        // cannot throw for size; the digit loop rules out signs and letters.
        if (bar == std::string::npos || bar == 0 || bar > 18 || rest.size() - bar - 1 != 16) return false;
        for (size_t i = 0; i < bar; ++i)
            if (rest[i] < '0' || rest[i] > '9') return false;
        *generation = std::stoll(rest.substr(0, bar));
        *ticketId = rest.substr(bar + 1);
        return true;
    }

    // Turns a ticket into its player or throws. It tries the tickets known in memory, then the
    // signature, then the store. SessionExpired tells the client that the ticket was once good,
    // NotAuthenticated that it never was one of ours.
    Session session(std::string_view ticket) const {
        if (ticket.empty()) fail(ErrorCode::NotAuthenticated, "Please log in first.");
        std::string text(ticket);
        int64_t t = now();
        // Both paths end here, so a remembered ticket is judged by the same rule as a fresh one:
        // it must not have been ended, and its generation must be the player's present one.
        auto live = [](const KnownTicket& k) {
            if (k.state.ended || k.state.generation != k.generation)
                fail(ErrorCode::SessionExpired, "Your session has ended; please log in again.");
            return Session{k.user, k.id, k.expiresAt};
        };
        if (auto k = knownTicket(text, t)) return live(*k);
        auto claims = sessions.verify(text, t);
        // The bar is part of the prefix test so that title "ab" does not accept a ticket of title
        // "abc". The bare form without a bar is recognised too, only to be answered as expired
        // further down.
        auto mine = [&](const protocol::TokenClaims& c) {
            return c.appId == sessionPurpose() || c.appId.rfind(sessionPurpose() + "|", 0) == 0;
        };
        if (claims && mine(*claims)) {
            KnownTicket k;
            // A ticket of the form before tickets could be ended cannot be ended: it is over.
            if (!parsePurpose(claims->appId, sessionPurpose(), &k.generation, &k.id))
                fail(ErrorCode::SessionExpired, "Your session has expired; please log in again.");
            k.user = claims->user;
            k.expiresAt = claims->expiresAt;
            k.state = storage.ticketState(k.user, k.id);
            // The time taken before the store was read, so a slow read shortens the period of
            // trust rather than stretching it. The entry is kept before live() judges it, so
            // repeated calls with an ended ticket are refused from memory as well.
            k.readAt = t;
            keepTicket(text, k);
            return live(k);
        }
        // Checked once more with the earliest possible time, so that expiry cannot be the reason
        // for a refusal: if the ticket passes now, it was ours and is merely too old.
        auto stale = sessions.verify(text, INT64_MIN);
        if (stale && mine(*stale)) fail(ErrorCode::SessionExpired, "Your session has expired; please log in again.");
        fail(ErrorCode::NotAuthenticated, "Your session is not valid; please log in again.");
    }

    std::string authenticate(std::string_view ticket) const { return session(ticket).user; }

    // Writes the player's present generation into a new ticket, which is what lets a later
    // password reset end it. Here the store is asked for that number alone, as the new ticket's id
    // does not exist yet.
    json loginAnswer(const std::string& playerId, bool created) const {
        int64_t generation = storage.ticketState(playerId, "").generation;
        std::string purpose = sessionPurpose() + "|" + std::to_string(generation) + "|" + randomHex(8);
        return {{"PlayerId", playerId},
                {"SessionTicket", sessions.issue(playerId, purpose, o.sessionTtlSeconds, now())},
                {"NewlyCreated", created}};
    }

    // The log line passes through the gate, which may hold it back by returning an empty text, so
    // a flood of refusals need not flood the log. The client is told to wait at least one second,
    // even when the computed wait is 0.
    [[noreturn]] void tooMany(RefusalLog& gate, const std::string& line, int64_t retryAfter, std::string message) {
        if (auto l = gate.note(line, now()); !l.empty()) log(l);
        throw ApiError{ErrorCode::TooManyRequests, std::move(message), std::max<int64_t>(1, retryAfter)};
    }

    // Minutes are rounded up, so nobody is told to return too early: 119 gives "119 seconds", 120
    // gives "2 minutes" and 121 gives "3 minutes".
    static std::string waitText(int64_t seconds) {
        if (seconds < 120) return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
        return std::to_string((seconds + 59) / 60) + " minutes";
    }

    // Callers in the same process have no address and no bound per address.
    void takeAccountQuota(const std::string& peer) {
        int64_t wait = 0;
        if (!peer.empty() && !accountsByAddress.take(peer, now(), &wait))
            tooMany(accountRefusals,
                    "account creation refused for " + peer + ": " +
                        std::to_string(o.abuse.accountsPerAddressPerHour) + " accounts this hour from this address",
                    wait, "Too many new accounts from your address; please try again in " + waitText(wait) + ".");
    }

    // The account of (kind, key), made when asked and absent.
    json loginOrCreate(LoginKind kind, const std::string& key, bool create, const char* what, const std::string& peer) {
        // Two devices may log in with the same new key at once: both find nothing, one creates the
        // account, and the other's createAccount() fails. The loser goes round again, finds the
        // account and logs in to it. Three rounds bound this if the store keeps refusing.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (auto found = storage.findLogin(kind, key)) {
                log(std::string("login by ") + what + ": player " + found->playerId);
                return loginAnswer(found->playerId, false);
            }
            if (!create) fail(ErrorCode::AccountNotFound, "No account is linked to these credentials.");
            // Taken before the account is made, so parallel calls cannot slip past the limit
            // together. An attempt that makes no account gives its share back below.
            takeAccountQuota(peer);
            std::string id = o.newPlayerId ? o.newPlayerId() : randomHex(8);
            if (storage.createAccount(id, kind, key, "", now()) == StoreStatus::Ok) {
                log(std::string("login by ") + what + ": new player " + id);
                return loginAnswer(id, true);
            }
            if (!peer.empty()) accountsByAddress.giveBack(peer);
            // Someone made it meanwhile: read it back.
        }
        fail(ErrorCode::InternalError, "The account could not be made; please try again.");
    }

    // The token is exchanged for an identity by asking the network; a user id sent by the client
    // is never believed. Without a verifier, social logins are refused and the other kinds still
    // work.
    SocialIdentity verifySocial(const std::string& token) {
        if (!social) fail(ErrorCode::InvalidSocialToken, "Social network logins are not available.");
        auto who = social->verifyAccessToken(token);
        if (!who) fail(ErrorCode::InvalidSocialToken, "The social network did not accept this login.");
        return *who;
    }

    std::mutex decoyMu{};
    std::string decoy{};
    // Makes a hash of a random password on first need and keeps it. Hashing is slow and runs
    // outside the lock, so two threads may both make one; the first stored wins. If the pool
    // cannot hash, decoy stays empty and the next call tries again.
    std::string decoyHash() {
        {
            std::lock_guard lk(decoyMu);
            if (!decoy.empty()) return decoy;
        }
        std::string h = passwords.hash(randomHex(16)).value_or(std::string());
        std::lock_guard lk(decoyMu);
        if (decoy.empty()) decoy = h;
        return decoy;
    }

    // An empty result means that the pool did not do the work, which is passed on as ServiceBusy.
    // Callers must undo what they reserved beforehand, as RegisterWithEmail does with its quota.
    std::string hashOrBusy(const std::string& password) {
        auto h = passwords.hash(password);
        if (!h) fail(ErrorCode::ServiceBusy, "The server is busy; please try again in a moment.");
        return *h;
    }

    // Carries out a decoded request. Nothing checks the ticket ahead of the switch: each case that
    // acts for a player must call authenticate() or session() itself, before it changes anything.
    json run(const Request& r, std::string_view ticket, const std::string& peer) {
        switch (r.call) {
            case Call::LoginWithCustomId:
                checkTitle(r);
                return loginOrCreate(LoginKind::CustomId, r.customId, r.createAccount, "custom id", peer);
            case Call::LoginWithFacebook: {
                checkTitle(r);
                auto who = verifySocial(r.accessToken);
                return loginOrCreate(LoginKind::Facebook, who.userId, r.createAccount, "social network", peer);
            }
            case Call::LoginWithEmail: {
                checkTitle(r);
                // Built from the lower-cased address, so changing the case of letters does not
                // give a fresh count of tries.
                std::string account = "email:" + lower(r.email);
                // Refused before any hashing: a guesser's tries cost him time, not us
                // CPU. A missing account is throttled alike, so waits do not tell
                // which addresses have accounts.
                LoginTry attempt(loginsByAccount, account, loginsByAddress, peer, now());
                if (int64_t wait = attempt.wait(); wait > 0)
                    tooMany(loginRefusals, "login by e-mail refused: too many failed tries for the account or from " +
                                               (peer.empty() ? std::string("this process") : peer),
                            wait, "Too many failed logins; please wait " + waitText(wait) + " and try again.");
                auto found = storage.findLogin(LoginKind::Email, lower(r.email));
                // A missing account and a wrong password answer alike, and take
                // as long: the unknown address is checked against a hash too.
                auto ok = passwords.verify(found ? found->secret : decoyHash(), r.password);
                // No result is not a wrong password: the player is told to retry, and neither
                // failed() nor succeeded() is called.
                if (!ok) fail(ErrorCode::ServiceBusy, "The server is busy; please try again in a moment.");
                if (!found || !*ok) {
                    // The time is read again because waiting for the hash may have taken a while
                    // since the attempt began.
                    attempt.failed(now());
                    fail(ErrorCode::InvalidEmailOrPassword, "The e-mail address or the password is wrong.");
                }
                attempt.succeeded();
                log("login by e-mail: player " + found->playerId);
                return loginAnswer(found->playerId, false);
            }
            case Call::RegisterWithEmail: {
                checkTitle(r);
                std::string key = lower(r.email);
                // Spares the quota and the slow hash when the address is plainly taken. It does
                // not decide the matter: another registration can come in while this one hashes,
                // so the result of createAccount() below has the last word.
                if (storage.findLogin(LoginKind::Email, key))
                    fail(ErrorCode::EmailAddressNotAvailable, "An account with this e-mail address exists already.");
                takeAccountQuota(peer);
                std::string hash, id = o.newPlayerId ? o.newPlayerId() : randomHex(8);
                try {
                    hash = hashOrBusy(r.password);
                } catch (const ApiError&) {
                    // No account came of it, so the address gets its share back; otherwise a busy
                    // server would use up a player's hourly allowance. The error itself goes on
                    // unchanged.
                    if (!peer.empty()) accountsByAddress.giveBack(peer);
                    throw;
                }
                if (storage.createAccount(id, LoginKind::Email, key, hash, now()) != StoreStatus::Ok) {
                    if (!peer.empty()) accountsByAddress.giveBack(peer);
                    fail(ErrorCode::EmailAddressNotAvailable, "An account with this e-mail address exists already.");
                }
                log("registered by e-mail: new player " + id);
                return loginAnswer(id, true);
            }
            case Call::LinkFacebookAccount: {
                std::string me = authenticate(ticket);
                auto who = verifySocial(r.accessToken);
                // Conflict means that the social account belongs to another player. ForceLink is
                // handed to the store, so finding the owner and linking are one store call instead
                // of two that others could come between.
                auto st = storage.linkLogin(me, LoginKind::Facebook, who.userId, r.forceLink);
                if (st == StoreStatus::Conflict)
                    fail(ErrorCode::LinkedAccountAlreadyClaimed,
                         "This social network account is linked to another player.");
                if (st == StoreStatus::NotFound) fail(ErrorCode::AccountNotFound, "Your account no longer exists.");
                log("player " + me + " linked a social network account");
                return json::object();
            }
            case Call::SendAccountRecoveryEmail: {
                checkTitle(r);
                std::string key = lower(r.email);
                int64_t wait = 0;
                // Counted before the lookup, so asking for unknown addresses uses up the allowance
                // as well.
                if (!peer.empty() && !mailsByAddress.take(peer, now(), &wait))
                    tooMany(mailRefusals,
                            "recovery e-mail refused for " + peer + ": " +
                                std::to_string(o.abuse.recoveryMailsPerAddressPerHour) + " this hour from this address",
                            wait, "Too many recovery e-mails asked for; please try again in " + waitText(wait) + ".");
                auto found = storage.findLogin(LoginKind::Email, key);
                if (!found) fail(ErrorCode::AccountNotFound, "No account has this e-mail address.");
                // Counted only once the account is known to exist, so made-up addresses do not
                // fill this table. It protects the mailbox owner when the requests come from many
                // addresses.
                if (!mailsByAccount.take(key, now(), &wait))
                    tooMany(mailRefusals,
                            "recovery e-mail refused for player " + found->playerId + ": " +
                                std::to_string(o.abuse.recoveryMailsPerAccountPerHour) + " this hour for this account",
                            wait, "A recovery e-mail was sent to this address lately; please look for it, or try again in " +
                                      waitText(wait) + ".");
                writeRecoveryMail(r.email, key, found->secret);
                log("recovery e-mail for player " + found->playerId + " written to the outbox");
                return json::object();
            }
            case Call::ResetPassword: {
                auto claims = resets.verify(r.token, now());
                if (!claims) fail(ErrorCode::InvalidResetToken, "This reset link is not valid or has expired.");
                // The token's user is the lower-cased e-mail address that writeRecoveryMail()
                // signed, not a player id, so it serves directly as the login key.
                auto found = storage.findLogin(LoginKind::Email, claims->user);
                if (!found || claims->appId != resetPurpose(found->secret))
                    fail(ErrorCode::InvalidResetToken, "This reset link is not valid or has expired.");
                // The hash comes first because it can fail: when the pool is busy, the call ends
                // here with tickets and password as they were, and the link can be used again.
                std::string hash = hashOrBusy(r.password);
                // Tickets first: should the process die between the two, the player
                // is logged out and his link still works, never the other way round.
                storage.endAllTickets(found->playerId);
                forgetAllTickets();
                storage.setLoginSecret(LoginKind::Email, claims->user, hash);
                log("password of player " + found->playerId + " reset; his earlier tickets are ended");
                return json::object();
            }
            // handle() sends this call to userDataText() before run() is reached. Coming here all
            // the same would end in UnknownCall below.
            case Call::GetUserData: break;  // userDataText(): the most frequent call skips building a json tree
            case Call::UpdateUserData: {
                std::string me = authenticate(ticket);
                // Naming someone else is refused outright rather than quietly writing to the caller.
                if (!r.playerId.empty() && r.playerId != me)
                    fail(ErrorCode::NotAllowed, "You can only change your own data.");
                auto st = storage.updateUserData(me, r.data, r.isPublic, now(), o.limits.maxKeysPerPlayer);
                if (st == StoreStatus::LimitReached)
                    fail(ErrorCode::TooManyKeysForPlayer,
                         "A player can keep at most " + std::to_string(o.limits.maxKeysPerPlayer) + " keys.");
                if (st == StoreStatus::NotFound) fail(ErrorCode::AccountNotFound, "Your account no longer exists.");
                return json::object();
            }
            case Call::UpdateUserTitleDisplayName: {
                std::string me = authenticate(ticket);
                if (storage.setDisplayName(me, r.displayName) != StoreStatus::Ok)
                    fail(ErrorCode::AccountNotFound, "Your account no longer exists.");
                return {{"DisplayName", r.displayName}};
            }
            case Call::GetFriendsList: return friendsList(authenticate(ticket), r.includeFacebookFriends);
            case Call::AddFriend: {
                std::string me = authenticate(ticket);
                if (r.friendId == me) fail(ErrorCode::CannotBefriendSelf, "You cannot add yourself as a friend.");
                auto st = storage.addFriend(me, r.friendId, o.limits.maxFriends, now());
                if (st == StoreStatus::NotFound) fail(ErrorCode::AccountNotFound, "This player does not exist.");
                if (st == StoreStatus::Conflict) fail(ErrorCode::UsersAlreadyFriends, "You are friends already.");
                if (st == StoreStatus::LimitReached)
                    fail(ErrorCode::TooManyFriends,
                         "You can have at most " + std::to_string(o.limits.maxFriends) + " friends.");
                return json::object();
            }
            case Call::RemoveFriend: {
                std::string me = authenticate(ticket);
                if (storage.removeFriend(me, r.friendId) != StoreStatus::Ok)
                    fail(ErrorCode::FriendNotFound, "This player is not your friend.");
                return json::object();
            }
            case Call::Logout: {
                Session me = session(ticket);
                // The store first, then the memory: the other way round, a call in between could
                // read the ticket as still live and keep it. The expiry goes along with the id,
                // and only this one ticket is ended.
                storage.endTicket(me.ticketId, me.expiresAt, now());
                forgetTicket(std::string(ticket));
                log("player " + me.user + " logged out");
                return json::object();
            }
            case Call::GetRealtimeToken: {
                std::string me = authenticate(ticket);
                // An empty list of app ids means no restriction, so any id that passed decoding is
                // accepted.
                if (!o.appIds.empty() && std::find(o.appIds.begin(), o.appIds.end(), r.appId) == o.appIds.end())
                    fail(ErrorCode::InvalidAppId, "This application is not known here.");
                // Read once for both uses, so ExpiresAt states the same moment that the token was
                // issued with.
                int64_t t = now();
                return {{"Token", realtime.issue(me, r.appId, o.realtimeTokenTtlSeconds, t)},
                        {"ExpiresAt", t + o.realtimeTokenTtlSeconds}};
            }
        }
        fail(ErrorCode::UnknownCall, "This call is not known.");
    }

    // The answer's data to GetUserData as JSON text, in the form json::dump
    // gives (keys in order, the same escapes), written straight out.
    std::string userDataText(const Request& r, std::string_view ticket) {
        std::string me = authenticate(ticket);
        std::string who = r.playerId.empty() ? me : r.playerId;
        bool own = who == me;
        auto stored = storage.getUserData(who);
        // A player with data exists; only an empty answer needs the second read.
        if (!own && stored.empty() && !storage.getPlayer(who))
            fail(ErrorCode::AccountNotFound, "This player does not exist.");
        return userDataText(r, who, own, stored);
    }
    static std::string userDataText(const Request& r, const std::string& who, bool own, const StoredData& stored) {
        std::set<std::string> wanted(r.keys.begin(), r.keys.end());
        std::string out = "{\"Data\":{";
        bool first = true;
        for (auto& [k, e] : stored) {
            if (!own && !e.isPublic) continue;
            if (!wanted.empty() && !wanted.count(k)) continue;
            if (!first) out += ',';
            first = false;
            appendJsonText(out, k);
            out += ":{\"LastUpdated\":";
            out += std::to_string(e.updated);
            out += e.isPublic ? ",\"Permission\":\"Public\",\"Value\":" : ",\"Permission\":\"Private\",\"Value\":";
            appendJsonText(out, e.value);
            out += '}';
        }
        out += "},\"PlayerId\":";
        appendJsonText(out, who);
        out += '}';
        return out;
    }

    // Lists the friends kept in the store first, then players known only through the social
    // network. That second part is computed for each call and nothing of it is saved.
    json friendsList(const std::string& me, bool includeSocial) {
        json list = json::array();
        // Starts with the caller, so he is never added from the social list, and gathers each
        // player listed, so a friend known both ways appears once, with FromFacebook false.
        std::set<std::string> seen{me};
        std::set<std::string> socialFriends;
        std::optional<std::string> myFb;
        // Stays empty when not asked for, when there is no verifier or when the caller has no
        // linked social account; the plain friends are still listed.
        if (includeSocial && social) {
            myFb = storage.loginKeyOf(me, LoginKind::Facebook);
            if (myFb)
                for (auto& id : social->friendsWhoPlay(*myFb)) socialFriends.insert(id);
        }
        for (auto& f : storage.listFriends(me)) {
            seen.insert(f.playerId);
            std::string fb;
            // The extra store read for each friend is made only when there is something to compare
            // with. FacebookId is filled only if that friend is also a friend on the network.
            if (!socialFriends.empty())
                if (auto k = storage.loginKeyOf(f.playerId, LoginKind::Facebook); k && socialFriends.count(*k)) fb = *k;
            list.push_back({{"PlayerId", f.playerId}, {"DisplayName", f.displayName}, {"FacebookId", fb},
                            {"FromFacebook", false}});
        }
        for (auto& fb : socialFriends) {
            auto login = storage.findLogin(LoginKind::Facebook, fb);
            // Skips people without an account here and those already listed.
            if (!login || seen.count(login->playerId)) continue;
            auto p = storage.getPlayer(login->playerId);
            if (!p) continue;
            seen.insert(p->playerId);
            list.push_back({{"PlayerId", p->playerId}, {"DisplayName", p->displayName}, {"FacebookId", fb},
                            {"FromFacebook", true}});
        }
        return {{"Friends", list}};
    }

    // Puts the mail as a file into the outbox directory; sending it is not done here. Any failure
    // throws, so the caller logs the mail as written only when it is complete.
    void writeRecoveryMail(const std::string& address, const std::string& key, const std::string& currentHash) {
        if (o.outboxDir.empty()) fail(ErrorCode::InternalError, "Recovery e-mails are not set up on this server.");
        // 3600 seconds is the "within the hour" that the text promises; change both together. The
        // token is bound to the present hash, so of several links mailed for one password, using
        // one ends the others.
        std::string token = resets.issue(key, resetPurpose(currentHash), 3600, now());
        std::error_code ec;
        std::filesystem::path parent = std::filesystem::path(o.outboxDir).parent_path();
        // Errors are not looked at here: if the directory cannot be made, opening the file below
        // fails and reports it. The parents get default rights, while the outbox itself, when made
        // here, is open to its owner only.
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
        ::mkdir(o.outboxDir.c_str(), 0700);
        // The random part keeps two mails of the same second apart, and O_EXCL makes open() fail
        // rather than write into a file that exists.
        std::string path = o.outboxDir + "/" + std::to_string(now()) + "-" + randomHex(6) + ".eml";
        // The address goes into a header line as the client wrote it. That works because
        // checkEmail() refused control characters, so it holds no line break that could start
        // another header.
        std::string text = "To: " + address + "\r\nSubject: Reset your Ludo Korvane password\r\n" +
                           "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
                           "Someone asked to reset the password of the account with this address.\r\n" +
                           "To choose a new password, open this link within the hour:\r\n" + o.resetLinkBase +
                           "?token=" + token + "\r\n" + "If it was not you, ignore this message.\r\n";
        // The link in it resets the password: readable by the server's owner alone,
        // set on the file itself as it is made (the umask is the whole process's).
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) fail(ErrorCode::InternalError, "The recovery e-mail could not be sent.");
        size_t off = 0;
        bool ok = true;
        // write() may take only part of the text: if 300 of 500 bytes go out, the next round
        // starts at 300. A signal before anything was written (EINTR) is no failure and is tried
        // again.
        while (ok && off < text.size()) {
            ssize_t n = ::write(fd, text.data() + off, text.size() - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ok = false;
            else off += static_cast<size_t>(n);
        }
        // Some file systems report a failed write only on close, so its result counts too.
        if (::close(fd) != 0) ok = false;
        // A mail cut short could hold a broken link, so the file is removed before the error is
        // reported.
        if (!ok) {
            ::unlink(path.c_str());
            fail(ErrorCode::InternalError, "The recovery e-mail could not be sent.");
        }
    }
};

// Storage, pool and verifier are borrowed, not owned, and must outlive this object; the verifier
// may be null. Real-time tokens are signed with the secret itself, sessions and resets with keys
// derived from it, so the three kinds cannot stand in for one another.
BackendCore::BackendCore(BackendOptions options, Storage& storage, PasswordPool& passwords, const std::string& secret,
                         SocialVerifier* social)
    : options_(std::move(options)),
      impl_(new Impl{options_, storage, passwords, social, protocol::TokenSigner(secret),
                     protocol::TokenSigner(derive(secret, "ludo session ticket")),
                     protocol::TokenSigner(derive(secret, "ludo password reset"))}) {}

BackendCore::~BackendCore() = default;

// Tells whether a call is short enough to need no waiting: it must only read, and the store must
// answer reads locally. The two calls named here hash no password and ask no social network. An
// unknown name gives false and gets its error from handle().
bool BackendCore::quick(std::string_view call) const {
    if (!impl_->storage.readsAreLocal()) return false;
    auto c = callByName(call);
    return c && (*c == Call::GetUserData || *c == Call::GetRealtimeToken);
}

// Answers echo names the caller sent; never let a stray byte make writing them throw.
constexpr auto kReplace = json::error_handler_t::replace;

namespace {

Reply errorReply(const ApiError& e) {
    return {e.httpStatus(),
            json{{"code", e.httpStatus()},
                 {"error", e.name()},
                 {"errorCode", static_cast<int>(e.code)},
                 {"errorMessage", e.message}}
                .dump(-1, ' ', false, kReplace),
            e.retryAfter};
}

Reply internalErrorReply() {
    return {500, json{{"code", 500},
                      {"error", "InternalError"},
                      {"errorCode", static_cast<int>(ErrorCode::InternalError)},
                      {"errorMessage", "The server could not do this just now; please try again."}}
                     .dump()};
}

Reply userDataReply(const std::string& data) { return {200, "{\"code\":200,\"data\":" + data + ",\"status\":\"OK\"}"}; }

}  // namespace

std::unique_ptr<ReadChannel> BackendCore::openReadChannel() { return impl_->storage.openReadChannel(); }

bool BackendCore::hasReadChannels() const { return impl_->storage.hasReadChannels(); }

bool BackendCore::startOnChannel(std::string_view callText, std::string_view body, std::string_view ticket,
                                 ReadChannel& channel, std::function<void(Reply)> done) {
    if (callText != "GetUserData") return false;
    Request r;
    Impl::Session me;
    try {
        r = decodeRequest(Call::GetUserData, body, options_.limits);
        // Only a ticket whose store check is still trusted: checking it
        // would need a read of its own before this one.
        if (ticket.empty()) return false;
        auto known = impl_->knownTicket(std::string(ticket), impl_->now());
        if (!known) return false;
        if (known->state.ended || known->state.generation != known->generation)
            fail(ErrorCode::SessionExpired, "Your session has ended; please log in again.");
        me.user = known->user;
    } catch (const ApiError& e) {
        done(errorReply(e));
        return true;
    }
    if (!channel.usable()) return false;
    std::string who = r.playerId.empty() ? me.user : r.playerId;
    bool own = who == me.user;
    auto* log = &impl_->o.log;
    auto failed = [log, done](std::exception_ptr why) {
        try {
            std::rethrow_exception(why);
        } catch (const std::exception& e) {
            if (*log) (*log)(std::string("call GetUserData failed: ") + e.what());
        } catch (...) {
        }
        done(internalErrorReply());
    };
    auto* ch = &channel;
    channel.getUserData(who, [r = std::move(r), who, own, done, failed, ch](StoredData* stored, std::exception_ptr why) {
        if (why) return failed(why);
        if (own || !stored->empty()) return done(userDataReply(Impl::userDataText(r, who, own, *stored)));
        // A player with data exists; only an empty answer needs the second read.
        ch->playerExists(who, [r, who, done, failed](bool exists, std::exception_ptr why) {
            if (why) return failed(why);
            if (!exists) return done(errorReply(ApiError{ErrorCode::AccountNotFound, "This player does not exist."}));
            done(userDataReply(Impl::userDataText(r, who, false, StoredData{})));
        });
    });
    return true;
}

Reply BackendCore::handle(std::string_view callText, std::string_view body, std::string_view ticket,
                          std::string_view peer) {
    try {
        auto call = callByName(callText);
        if (!call) fail(ErrorCode::UnknownCall, "This call is not known.");
        Request r = decodeRequest(*call, body, options_.limits);
        if (*call == Call::GetUserData) return userDataReply(impl_->userDataText(r, ticket));
        json data = impl_->run(r, ticket, std::string(peer.substr(0, 64)));
        return {200, json{{"code", 200}, {"status", "OK"}, {"data", std::move(data)}}.dump(-1, ' ', false, kReplace)};
    } catch (const ApiError& e) {
        return errorReply(e);
    } catch (const std::exception& e) {
        impl_->log(std::string("call ") + std::string(callText.substr(0, 64)) + " failed: " + e.what());
        return internalErrorReply();
    }
}

}  // namespace ludo::backend
