// The backend core's calls, their refusals and the state they leave behind.
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "services/host/data_files.hpp"
#include "services/backend_fixture.hpp"

namespace ludo::test {
namespace {

const std::string kTitle = protocol::kDefaultBackendTitleId;

// Checks the shape shared by refusals: HTTP status, error name, a whole-number errorCode and a
// non-empty errorMessage. The checks are EXPECTs, so one mismatch does not hide the others, and
// the body is printed because a failure is reported at this helper's line, not at the caller's.
void expectError(const Answer& a, const std::string& name, int status) {
    EXPECT_EQ(a.status, status) << a.body;
    EXPECT_EQ(a.error(), name) << a.body;
    EXPECT_TRUE(a.body.contains("errorCode") && a.body["errorCode"].is_number_integer()) << a.body;
    EXPECT_FALSE(a.body.value("errorMessage", std::string()).empty()) << "the game shows it as it comes";
}

using BackendCoreTest = BackendFixture;

// The same custom id sent twice must lead to one player: the first answer says NewlyCreated, the
// second gives the same PlayerId without it.
TEST_F(BackendCoreTest, CustomIdLoginMakesTheAccountOnceAndOnlyWhenAsked) {
    auto first = call("LoginWithCustomId", {{"TitleId", kTitle}, {"CustomId", "dev-1"}, {"CreateAccount", true}});
    ASSERT_TRUE(first.ok()) << first.body;
    EXPECT_TRUE(first.data()["NewlyCreated"]);
    auto again = call("LoginWithCustomId", {{"TitleId", kTitle}, {"CustomId", "dev-1"}, {"CreateAccount", true}});
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.data()["NewlyCreated"]);
    EXPECT_EQ(again.data()["PlayerId"], first.data()["PlayerId"]);

    // CreateAccount is left out here, which has to count as "no". The storage lookup then proves
    // that the 404 did not leave a login behind for dev-2.
    expectError(call("LoginWithCustomId", {{"TitleId", kTitle}, {"CustomId", "dev-2"}}), "AccountNotFound", 404);
    EXPECT_FALSE(storage->findLogin(backend::LoginKind::CustomId, "dev-2"));
}

TEST_F(BackendCoreTest, MalformedLoginsAreRefusedWithTheirReason) {
    struct Case {
        const char* call;
        json body;
        const char* error;
    };
    const Case cases[] = {
        {"LoginWithCustomId", {{"TitleId", "OTHER"}, {"CustomId", "x"}, {"CreateAccount", true}}, "InvalidTitleId"},
        {"LoginWithCustomId", {{"CustomId", "x"}}, "InvalidRequest"},
        {"LoginWithCustomId", {{"TitleId", kTitle}, {"CustomId", ""}, {"CreateAccount", true}}, "InvalidCustomId"},
        {"LoginWithCustomId", {{"TitleId", kTitle}, {"CustomId", std::string(101, 'a')}}, "InvalidCustomId"},
        {"LoginWithCustomId", {{"TitleId", kTitle}, {"CustomId", "a\nb"}, {"CreateAccount", true}}, "InvalidCustomId"},
        {"LoginWithCustomId", {{"TitleId", kTitle}, {"CustomId", 7}}, "InvalidRequest"},
        {"LoginWithCustomId", {{"TitleId", kTitle}, {"CustomId", "x"}, {"CreateAccount", "yes"}}, "InvalidRequest"},
        {"LoginWithFacebook", {{"TitleId", kTitle}, {"AccessToken", "forged"}, {"CreateAccount", true}},
         "InvalidSocialToken"},
        {"LoginWithEmail", {{"TitleId", kTitle}, {"Email", "not-an-address"}, {"Password", "secret1"}},
         "InvalidEmailAddress"},
        {"RegisterWithEmail", {{"TitleId", kTitle}, {"Email", "a@b.cd"}, {"Password", "12345"}}, "InvalidPassword"},
        {"RegisterWithEmail",
         {{"TitleId", kTitle}, {"Email", "a@b.cd"}, {"Password", "123456"}, {"RequireBothUsernameAndEmail", true}},
         "InvalidRequest"},
        {"RegisterWithEmail", {{"TitleId", kTitle}, {"Email", "a@@b.cd"}, {"Password", "123456"}},
         "InvalidEmailAddress"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.body.dump());
        auto a = call(c.call, c.body);
        EXPECT_FALSE(a.ok());
        EXPECT_EQ(a.error(), c.error) << a.body;
    }
    // A name the core does not know is a 404 even with a well-formed empty body, so it cannot be
    // mistaken for a bad request.
    expectError(raw("NoSuchCall", "{}"), "UnknownCall", 404);
    // Two rows above tried to register this address. Finding no login shows that the checks ran
    // before anything was written.
    EXPECT_FALSE(storage->findLogin(backend::LoginKind::Email, "a@b.cd")) << "no refused registration is kept";
}

// Both tokens resolve to the user fb-42. An account keyed by the token text would give a second
// player at the second login, and the person would lose their progress whenever the network issued
// a new token.
TEST_F(BackendCoreTest, SocialLoginIsByTheVerifiedUserNotTheTokenText) {
    social.tokens["tok-1"] = {"fb-42", "Ana"};
    social.tokens["tok-2"] = {"fb-42", "Ana"};  // a later token of the same person
    auto a = call("LoginWithFacebook", {{"TitleId", kTitle}, {"AccessToken", "tok-1"}, {"CreateAccount", true}});
    ASSERT_TRUE(a.ok()) << a.body;
    EXPECT_TRUE(a.data()["NewlyCreated"]);
    auto b = call("LoginWithFacebook", {{"TitleId", kTitle}, {"AccessToken", "tok-2"}, {"CreateAccount", true}});
    ASSERT_TRUE(b.ok());
    EXPECT_FALSE(b.data()["NewlyCreated"]);
    EXPECT_EQ(a.data()["PlayerId"], b.data()["PlayerId"]);
}

TEST_F(BackendCoreTest, EmailAccountsStoreOnlyAnArgon2idHashAndRefuseWrongPasswordsAlike) {
    auto reg = call("RegisterWithEmail", {{"TitleId", kTitle},
                                          {"Email", "Mia@Example.org"},
                                          {"Password", "hunter22"},
                                          {"RequireBothUsernameAndEmail", false}});
    ASSERT_TRUE(reg.ok()) << reg.body;
    EXPECT_TRUE(reg.data()["NewlyCreated"]);
    // Looked up in lower case although it was registered with capitals, so the login has to be
    // found whatever case the player typed.
    auto stored = storage->findLogin(backend::LoginKind::Email, "mia@example.org");
    ASSERT_TRUE(stored);
    // rfind with position 0 matches at the start of the text alone, which makes this a prefix
    // test: the stored secret must begin with the Argon2id marker.
    EXPECT_EQ(stored->secret.rfind("$argon2id$", 0), 0u) << stored->secret;
    EXPECT_EQ(stored->secret.find("hunter22"), std::string::npos);

    auto in = call("LoginWithEmail", {{"TitleId", kTitle}, {"Email", "mia@example.ORG"}, {"Password", "hunter22"}});
    ASSERT_TRUE(in.ok()) << in.body;
    EXPECT_EQ(in.data()["PlayerId"], reg.data()["PlayerId"]);
    EXPECT_FALSE(in.data()["NewlyCreated"]);

    auto wrong = call("LoginWithEmail", {{"TitleId", kTitle}, {"Email", "mia@example.org"}, {"Password", "hunter23"}});
    auto nobody = call("LoginWithEmail", {{"TitleId", kTitle}, {"Email", "zoe@example.org"}, {"Password", "hunter22"}});
    expectError(wrong, "InvalidEmailOrPassword", 401);
    // Comparing the whole bodies covers the code and the message as well as the name. A difference
    // in any of them would let a caller find out which addresses are registered.
    EXPECT_EQ(wrong.body, nobody.body) << "an unknown address must not be told apart from a wrong password";

    // Another spelling of the registered address is a duplicate, answered with 409. Otherwise a
    // second account could be made beside the first for the same mailbox.
    expectError(call("RegisterWithEmail", {{"TitleId", kTitle}, {"Email", "MIA@example.org"}, {"Password", "other12"}}),
                "EmailAddressNotAvailable", 409);
}

// No cost is passed to the pool, so this measures the default one, unlike the fixture, which
// lowers it for speed.
TEST(PasswordPoolTest, HashesAtLeastAtOwaspsMinimumCost) {
    backend::PasswordPool pool(1, 4);
    auto h = pool.hash("correct horse");
    ASSERT_TRUE(h);
    std::smatch m;
    // The encoded hash carries its own parameters: m is memory in KiB and t the number of passes.
    // The checks below read them from the text, so m must be at least 19 * 1024 = 19456 KiB (19
    // MiB) and t at least 2.
    ASSERT_TRUE(std::regex_search(*h, m, std::regex(R"(^\$argon2id\$v=19\$m=(\d+),t=(\d+),p=(\d+)\$)"))) << *h;
    EXPECT_GE(std::stoi(m[1]), 19 * 1024);
    EXPECT_GE(std::stoi(m[2]), 2);
    EXPECT_EQ(pool.verify(*h, "correct horse"), true);
    EXPECT_EQ(pool.verify(*h, "correct horsE"), false);
    // Text that is not an encoded hash has to be a plain mismatch; an exception here would fail
    // the test.
    EXPECT_EQ(pool.verify("not a hash", "x"), false);
}

TEST(PasswordPoolTest, AFailingJobAnswersItsCallerAndThePoolGoesOn) {
    // One thread, so a job that took it down would leave every later caller waiting for ever.
    backend::PasswordPool pool(1, 16, backend::PasswordCost{1, 8192});
    // The expected exception type is a template-like argument of EXPECT_THROW and cannot be stored
    // as a value, so each row carries a small function that runs the call and names the type
    // itself.
    struct Case {
        const char* what;
        std::function<void()> job;
        std::function<void(const std::function<void()>&)> expectThrown;
    };
    const std::vector<Case> cases = {
        {"a standard exception", [] { throw std::bad_alloc(); },
         [](auto& f) { EXPECT_THROW(f(), std::bad_alloc); }},
        {"a runtime error", [] { throw std::runtime_error("hashing failed"); },
         [](auto& f) { EXPECT_THROW(f(), std::runtime_error); }},
        {"anything else", [] { throw 42; }, [](auto& f) { EXPECT_THROW(f(), int); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // run must bring the job's exception back to the thread that called it. The hash and
        // verify that follow use the same single worker, so they finish only if it survived the
        // throw.
        c.expectThrown([&] { pool.run(c.job); });
        auto h = pool.hash("still here");
        ASSERT_TRUE(h);
        EXPECT_EQ(pool.verify(*h, "still here"), true);
    }
    // Callers at once: the failing ones are told so, the others get their answers.
    std::atomic<int> thrown{0}, hashed{0};
    // Eight callers against a queue of 16, so none should be turned away for lack of room and the
    // counts below can be exact.
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&, i] {
            // Each caller handles its own exception here, because one that escaped a std::thread
            // function would end the whole test program.
            try {
                // Odd numbers (1, 3, 5, 7) run a failing job and even ones (0, 2, 4, 6) hash a
                // password, which gives the four and four expected below. The number is captured
                // by value since the loop goes on changing its own copy.
                if (i % 2)
                    pool.run([] { throw std::runtime_error("no"); });
                else if (pool.hash("pw" + std::to_string(i)))
                    ++hashed;
            } catch (const std::runtime_error&) {
                ++thrown;
            }
        });
    // The threads use the counters and the pool by reference, so they must be finished before the
    // totals are read and before those locals go away.
    for (auto& t : callers) t.join();
    EXPECT_EQ(thrown.load(), 4);
    EXPECT_EQ(hashed.load(), 4);
}

class BusyBackendTest : public BackendFixture {
protected:
    // A queue with no room makes the hashing refusal certain at the first call, with no need to
    // time several requests against each other.
    BusyBackendTest() : BackendFixture({}, /*passwordQueue=*/0) {}
};

// The request itself is valid, so ServiceBusy can come from the hashing step alone. A login stored
// before the hash was ready would be found here, and it would block the player's next attempt to
// register.
TEST_F(BusyBackendTest, AFullHashingQueueAnswersBusyAndWritesNothing) {
    auto a = call("RegisterWithEmail", {{"TitleId", kTitle}, {"Email", "a@b.cd"}, {"Password", "123456"}});
    expectError(a, "ServiceBusy", 503);
    EXPECT_FALSE(storage->findLogin(backend::LoginKind::Email, "a@b.cd"));
}

// One social account moves from its holder to another player. It must take a valid token, a
// session ticket and ForceLink together, so the refusals come first, each lacking one of them, and
// the successful call last.
TEST_F(BackendCoreTest, LinkingASocialAccountNeedsForceWhenAnotherPlayerHoldsIt) {
    social.tokens["tok"] = {"fb-7", "Bo"};
    auto [holder, holderTicket] = guest("holder");
    ASSERT_TRUE(call("LinkFacebookAccount", {{"AccessToken", "tok"}}, holderTicket).ok());
    auto [me, ticket] = guest("me");

    expectError(call("LinkFacebookAccount", {{"AccessToken", "tok"}, {"ForceLink", false}}, ticket),
                "LinkedAccountAlreadyClaimed", 409);
    // ForceLink overrides the other player's claim but not the token check: an unknown token is
    // still a 401.
    expectError(call("LinkFacebookAccount", {{"AccessToken", "nope"}, {"ForceLink", true}}, ticket),
                "InvalidSocialToken", 401);
    expectError(call("LinkFacebookAccount", {{"AccessToken", "tok"}, {"ForceLink", true}}), "NotAuthenticated", 401);
    ASSERT_TRUE(call("LinkFacebookAccount", {{"AccessToken", "tok"}, {"ForceLink", true}}, ticket).ok());

    // Logging in through the network shows where the link now points. CreateAccount is on, so a
    // link lost in the move would show up as a new player instead of an error.
    auto fb = call("LoginWithFacebook", {{"TitleId", kTitle}, {"AccessToken", "tok"}, {"CreateAccount", true}});
    ASSERT_TRUE(fb.ok());
    EXPECT_EQ(fb.data()["PlayerId"], me);
    EXPECT_FALSE(fb.data()["NewlyCreated"]);
    // The guest login of the linked player still works.
    EXPECT_EQ(guest("me").first, me);
}

// Reads the single mail in the outbox and deletes it, so that a later call in the same test again
// finds just one file. The directory must exist, since the iterator throws if it does not. EXPECT
// is used because ASSERT cannot return from a function that returns a string; an empty outbox
// therefore gives an empty text.
std::string onlyOutboxMail(const std::string& dir) {
    std::vector<std::filesystem::path> files;
    for (auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path());
    EXPECT_EQ(files.size(), 1u);
    if (files.empty()) return {};
    struct stat st {};
    EXPECT_EQ(::stat(files[0].c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for the group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the mail holds a reset link";
    std::ifstream in(files[0]);
    std::stringstream ss;
    ss << in.rdbuf();
    std::filesystem::remove(files[0]);
    return ss.str();
}

// Takes the characters after "?token=" up to the first one outside letters, digits, underscore,
// dot and hyphen, which ends the token at a line break or quote. Without a match it records a
// failure and returns an empty text, since reading group 1 would then be meaningless.
std::string resetTokenIn(const std::string& mail) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(mail, m, std::regex(R"(\?token=([A-Za-z0-9_.\-]+))"))) << mail;
    return m.size() > 1 ? m[1].str() : "";
}

TEST_F(BackendCoreTest, RecoveryMailGoesToTheOutboxAndItsLinkWorksOnceWithinTheHour) {
    ASSERT_TRUE(call("RegisterWithEmail", {{"TitleId", kTitle}, {"Email", "kai@x.org"}, {"Password", "first-pw"}}).ok());
    // An unknown address must not produce a mail either, which the next check looks at.
    expectError(call("SendAccountRecoveryEmail", {{"TitleId", kTitle}, {"Email", "nobody@x.org"}}), "AccountNotFound",
                404);
    // The outbox may not have been made yet. exists has to come first, because is_empty throws on
    // a missing path.
    EXPECT_FALSE(std::filesystem::exists(dir / "outbox") && !std::filesystem::is_empty(dir / "outbox"));

    ASSERT_TRUE(call("SendAccountRecoveryEmail", {{"TitleId", kTitle}, {"Email", "Kai@x.org"}}).ok());
    std::string mail = onlyOutboxMail(dir / "outbox");
    EXPECT_NE(mail.find("To: Kai@x.org"), std::string::npos);
    std::string token = resetTokenIn(mail);

    // The first use changes the password, proved by the old one failing and the new one working.
    // The clock has not moved when the same token is tried again, so that refusal is due to its
    // use and not its age.
    ASSERT_TRUE(call("ResetPassword", {{"Token", token}, {"Password", "second-pw"}}).ok());
    EXPECT_FALSE(call("LoginWithEmail", {{"TitleId", kTitle}, {"Email", "kai@x.org"}, {"Password", "first-pw"}}).ok());
    EXPECT_TRUE(call("LoginWithEmail", {{"TitleId", kTitle}, {"Email", "kai@x.org"}, {"Password", "second-pw"}}).ok());
    expectError(call("ResetPassword", {{"Token", token}, {"Password", "third-pw"}}), "InvalidResetToken", 400);

    ASSERT_TRUE(call("SendAccountRecoveryEmail", {{"TitleId", kTitle}, {"Email", "kai@x.org"}}).ok());
    std::string late = resetTokenIn(onlyOutboxMail(dir / "outbox"));
    // One second past the hour of 3600 seconds. This second token was never used, so age is the
    // one reason left to refuse it.
    now += 3601;
    expectError(call("ResetPassword", {{"Token", late}, {"Password", "third-pw"}}), "InvalidResetToken", 400);
    expectError(call("ResetPassword", {{"Token", "garbage"}, {"Password", "third-pw"}}), "InvalidResetToken", 400);
}

TEST_F(BackendCoreTest, AnotherPlayersPublicDataIsReadableButNotWritable) {
    auto [ana, anaTicket] = guest("ana");
    auto [bo, boTicket] = guest("bo");
    ASSERT_TRUE(call("UpdateUserData", {{"Data", {{"Coins", "900"}, {"PlayerName", "Ana"}}}, {"Permission", "Public"}},
                     anaTicket)
                    .ok());
    // Permission belongs to the keys of this update, not to the player: Note becomes private while
    // Coins and PlayerName stay public. The update also adds to the stored keys and does not
    // replace them.
    ASSERT_TRUE(call("UpdateUserData", {{"Data", {{"Note", "mine"}}}, {"Permission", "Private"}}, anaTicket).ok());

    json own = userData(anaTicket);
    EXPECT_EQ(own["Coins"]["Value"], "900");
    EXPECT_EQ(own["Coins"]["Permission"], "Public");
    // The test's clock stands still unless moved, so the stored time can be compared exactly.
    EXPECT_EQ(own["Coins"]["LastUpdated"], now);
    EXPECT_EQ(own["Note"]["Permission"], "Private");

    json seen = userData(boTicket, ana);
    EXPECT_EQ(seen["Coins"]["Value"], "900");
    EXPECT_EQ(seen["PlayerName"]["Value"], "Ana");
    EXPECT_FALSE(seen.contains("Note")) << "private keys are the owner's alone";

    // The write names another player as its target. It must be refused outright: ignoring PlayerId
    // and writing to the caller's own data would be wrong as well, which is why both players'
    // Coins are checked afterwards.
    expectError(call("UpdateUserData", {{"PlayerId", ana}, {"Data", {{"Coins", "0"}}}, {"Permission", "Public"}},
                     boTicket),
                "NotAllowed", 403);
    EXPECT_EQ(userData(anaTicket)["Coins"]["Value"], "900");
    EXPECT_FALSE(userData(boTicket).contains("Coins")) << "the refused write went nowhere";
    expectError(call("GetUserData", {{"PlayerId", "0000000000000000"}}, boTicket), "AccountNotFound", 404);

    // Ana has two public keys, and Keys narrows the answer to the one asked for.
    auto some = call("GetUserData", {{"PlayerId", ana}, {"Keys", {"PlayerName"}}}, boTicket);
    ASSERT_TRUE(some.ok());
    EXPECT_EQ(some.data()["Data"].size(), 1u);
}

// The read answer is written out by hand for speed: every text must come back
// as it went in, and the whole answer be exactly what the JSON library writes.
TEST_F(BackendCoreTest, UserDataReadsBackEveryTextExactlyInTheLibrarysForm) {
    auto [me, ticket] = guest("texts");
    auto [other, otherTicket] = guest("reader");
    // Covers what a JSON writer must escape (quotes, backslashes, control characters, in keys too)
    // and what it must leave alone (UTF-8 text, slash, DEL). The space before "end" matters: a hex
    // escape takes every hex digit after it, so \x1fend would swallow the e.
    const std::map<std::string, std::string> values = {
        {"Empty", ""},
        {"Quotes", "say \"hi\" and \\back\\slash"},
        {"Controls", "tab\tnew\nline\rcr\bbs\fff\x01\x1f end"},
        {"Unicode", "Çağrı 名前 😀"},
        {"Key \"odd\"\\", "a key that needs escaping"},
        {"Slash/Del", "a/b\x7f"},
    };
    json data = json::object();
    for (auto& [k, v] : values) data[k] = v;
    ASSERT_TRUE(call("UpdateUserData", {{"Data", data}, {"Permission", "Public"}}, ticket).ok());
    // The owner reads with an empty body and the other player by PlayerId, so both ways of asking
    // are compared. handle is called directly because the fixture's helpers return parsed JSON and
    // the exact text would be lost.
    for (const std::string& reader : {ticket, otherTicket}) {
        json body = reader == otherTicket ? json{{"PlayerId", me}} : json::object();
        auto r = core->handle("GetUserData", body.dump(), reader);
        ASSERT_EQ(r.status, 200) << r.body;
        json answer = json::parse(r.body);
        // Parsing and writing again gives the library's compact form with its keys in sorted
        // order. Equal text therefore also demands that order, not just correct escapes.
        EXPECT_EQ(answer.dump(), r.body) << "the library would write it otherwise";
        ASSERT_EQ(answer["data"]["Data"].size(), values.size());
        for (auto& [k, v] : values) {
            EXPECT_EQ(answer["data"]["Data"][k]["Value"], v) << k;
            EXPECT_EQ(answer["data"]["Data"][k]["Permission"], "Public") << k;
        }
        EXPECT_EQ(answer["data"]["PlayerId"], me);
    }
    // A player with no data takes the empty path, where a hand-written list could easily leave a
    // stray comma or bracket.
    auto nothing = core->handle("GetUserData", json{{"PlayerId", other}}.dump(), ticket);
    EXPECT_EQ(json::parse(nothing.body).dump(), nothing.body);
    EXPECT_TRUE(json::parse(nothing.body)["data"]["Data"].empty());
}

TEST_F(BackendCoreTest, CallsWithoutAValidLiveTicketAreRefused) {
    auto [me, ticket] = guest("me");
    std::string tampered = ticket;
    // Swaps one character inside the ticket. The choice between A and B guarantees that it really
    // changes, even if it was already an A.
    tampered[tampered.size() / 3] = tampered[tampered.size() / 3] == 'A' ? 'B' : 'A';
    backend::BackendOptions o;
    o.titleId = kTitle;
    // Shares the storage and password pool but signs with another secret. Its player is therefore
    // a real one in the same database, and the signature is what must get the ticket refused.
    backend::BackendCore stranger(o, *storage, *passwords, std::string(32, 'z'), nullptr);
    auto alien = json::parse(stranger.handle("LoginWithCustomId",
                                             json{{"TitleId", kTitle}, {"CustomId", "x"}, {"CreateAccount", true}}
                                                 .dump(),
                                             "")
                                 .body)["data"]["SessionTicket"]
                     .get<std::string>();
    auto rt = call("GetRealtimeToken", {{"AppId", "realtime-app"}}, ticket).data()["Token"].get<std::string>();

    const std::pair<std::string, std::string> refused[] = {
        {"", "NotAuthenticated"},
        {"garbage", "NotAuthenticated"},
        {tampered, "NotAuthenticated"},
        {alien, "NotAuthenticated"},     // signed by another server's secret
        {rt, "NotAuthenticated"},        // a realtime token is no session ticket
    };
    // A write and a read are tried with each ticket, as both kinds of call need one. The trace
    // shows the first 20 characters, enough to tell the rows apart.
    for (auto& [t, name] : refused) {
        SCOPED_TRACE(t.substr(0, 20));
        expectError(call("UpdateUserData", {{"Data", {{"Coins", "1"}}}, {"Permission", "Public"}}, t), name, 401);
        expectError(call("GetUserData", json::object(), t), name, 401);
    }
    // One second past a day. An expired ticket has its own error name, unlike the forged ones
    // above, so the caller can tell that a new login is needed.
    now += 24 * 3600 + 1;
    expectError(call("GetUserData", json::object(), ticket), "SessionExpired", 401);
    // The untouched storage shows that none of the refused writes reached the player.
    EXPECT_TRUE(storage->getUserData(me).empty());
}

// The body is raw text here, not a json value, so that a row can hold a request that is not valid
// JSON at all.
struct BoundCase {
    const char* what;
    const char* call;
    std::string body;
    const char* error;
};

class BoundedBackendTest : public BackendFixture {
protected:
    // Tiny bounds let short inputs cross them. The update bound (3) is below the player bound (4)
    // so that the two can be exceeded separately. The function is static because it runs for the
    // base class's constructor, before this object exists.
    static backend::Limits small() {
        backend::Limits l;
        l.maxBodyBytes = 2048;
        l.maxKeyBytes = 8;
        l.maxValueBytes = 16;
        l.maxKeysPerUpdate = 3;
        l.maxKeysPerPlayer = 4;
        l.maxDisplayNameBytes = 10;
        return l;
    }
    BoundedBackendTest() : BackendFixture(small()) {}
};

TEST_F(BoundedBackendTest, EveryBoundIsAClearErrorThatWritesNothing) {
    auto [me, ticket] = guest("me");
    // Two keys and a name are stored first, so that a refused call has something to damage and the
    // per-player bound has a starting count.
    ASSERT_TRUE(call("UpdateUserData", {{"Data", {{"a", "1"}, {"b", "2"}}}, {"Permission", "Public"}}, ticket).ok());
    ASSERT_TRUE(call("UpdateUserTitleDisplayName", {{"DisplayName", "Me"}}, ticket).ok());
    auto dataBefore = storage->getUserData(me);

    auto upd = [](json data) { return json{{"Data", data}, {"Permission", "Public"}}.dump(); };
    // Rows pass their bound narrowly: a 9-byte key against 8, a 17-byte value against 16, 4 keys
    // in one update against 3, an 11-byte name against 10. Three new keys fit one update but make
    // 2 + 3 = 5 kept against 4. The 3000-byte value also breaks the value bound, yet the body size
    // of 2048 is reported, being judged first. The NUL row gives its length, or the text would end
    // at "x".
    const BoundCase cases[] = {
        {"key too long", "UpdateUserData", upd({{"123456789", "x"}}), "InvalidKey"},
        {"empty key", "UpdateUserData", upd({{"", "x"}}), "InvalidKey"},
        {"value too long", "UpdateUserData", upd({{"a", std::string(17, 'v')}}), "ValueTooLong"},
        {"too many keys at once", "UpdateUserData", upd({{"c", "1"}, {"d", "1"}, {"e", "1"}, {"f", "1"}}),
         "TooManyKeysInUpdate"},
        {"too many keys kept", "UpdateUserData", upd({{"c", "1"}, {"d", "1"}, {"e", "1"}}), "TooManyKeysForPlayer"},
        {"value not a text", "UpdateUserData", upd({{"a", 5}}), "InvalidRequest"},
        {"value with a NUL", "UpdateUserData", upd({{"a", std::string("x\0y", 3)}}), "InvalidRequest"},
        {"no data", "UpdateUserData", upd(json::object()), "InvalidRequest"},
        {"bad permission", "UpdateUserData", R"({"Data":{"a":"1"},"Permission":"Friends"})", "InvalidRequest"},
        {"body too large", "UpdateUserData", upd({{"a", std::string(3000, 'v')}}), "RequestTooLarge"},
        {"not JSON", "UpdateUserData", "{\"Data\":", "InvalidRequest"},
        {"not an object", "UpdateUserData", "[1,2]", "InvalidRequest"},
        {"name too long", "UpdateUserTitleDisplayName", R"({"DisplayName":"12345678901"})", "InvalidDisplayName"},
        {"empty name", "UpdateUserTitleDisplayName", R"({"DisplayName":""})", "InvalidDisplayName"},
        {"name with a newline", "UpdateUserTitleDisplayName", R"({"DisplayName":"a\nb"})", "InvalidDisplayName"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = raw(c.call, c.body, ticket);
        EXPECT_FALSE(a.ok());
        EXPECT_EQ(a.error(), c.error) << a.body;
        EXPECT_FALSE(a.body.value("errorMessage", std::string()).empty());
    }
    // The sizes are compared first because dataAfter[k] would quietly add a missing key with an
    // empty value.
    auto dataAfter = storage->getUserData(me);
    ASSERT_EQ(dataAfter.size(), dataBefore.size());
    for (auto& [k, e] : dataBefore) EXPECT_EQ(dataAfter[k].value, e.value) << k;
    EXPECT_EQ(storage->getPlayer(me)->displayName, "Me");
}

// Friendship runs one way: f1 is added by this player and later asked for his own list, which must
// be empty. The refusals cover a repeat, oneself and an unknown id, and the list of two afterwards
// shows that they added nothing.
TEST_F(BackendCoreTest, FriendsAreAddedListedWithDisplayNamesAndRemoved) {
    auto [me, ticket] = guest("me");
    auto [f1, t1] = guest("f1");
    auto [f2, t2] = guest("f2");
    // f1 stores his own player id as his display name, the form the list check below relies on; f2
    // sets none and must still be listed.
    ASSERT_TRUE(call("UpdateUserTitleDisplayName", {{"DisplayName", f1}}, t1).ok());

    ASSERT_TRUE(call("AddFriend", {{"FriendPlayerId", f1}}, ticket).ok());
    ASSERT_TRUE(call("AddFriend", {{"FriendPlayerId", f2}}, ticket).ok());
    expectError(call("AddFriend", {{"FriendPlayerId", f1}}, ticket), "UsersAlreadyFriends", 409);
    expectError(call("AddFriend", {{"FriendPlayerId", me}}, ticket), "CannotBefriendSelf", 400);
    expectError(call("AddFriend", {{"FriendPlayerId", "nobody"}}, ticket), "AccountNotFound", 404);

    auto list = call("GetFriendsList", {{"IncludeFacebookFriends", true}}, ticket);
    ASSERT_TRUE(list.ok());
    // A reference into list's body, so list has to stay a named variable for as long as friends is
    // used.
    auto& friends = list.data()["Friends"];
    ASSERT_EQ(friends.size(), 2u);
    EXPECT_EQ(friends[0]["PlayerId"], f1);
    EXPECT_EQ(friends[0]["DisplayName"], f1) << "the game takes the display name as the friend's id";
    EXPECT_EQ(friends[1]["PlayerId"], f2);

    ASSERT_TRUE(call("RemoveFriend", {{"FriendPlayerId", f1}}, ticket).ok());
    // Removing a friend twice is an error and not a silent success; f2 must remain.
    expectError(call("RemoveFriend", {{"FriendPlayerId", f1}}, ticket), "FriendNotFound", 404);
    EXPECT_EQ(call("GetFriendsList", json::object(), ticket).data()["Friends"].size(), 1u);
    EXPECT_EQ(call("GetFriendsList", json::object(), t1).data()["Friends"].size(), 0u);
}

TEST_F(BackendCoreTest, SocialFriendsWhoPlayAreMatchedOnlyWhenAsked) {
    social.tokens["tok-ana"] = {"fb-ana", "Ana"};
    social.tokens["tok-bo"] = {"fb-bo", "Bo"};
    // The network names two friends, but fb-not-here has no account on this backend and must be
    // left out, which makes the expected list one long.
    social.playingFriends["fb-ana"] = {"fb-bo", "fb-not-here"};
    auto ana = call("LoginWithFacebook", {{"TitleId", kTitle}, {"AccessToken", "tok-ana"}, {"CreateAccount", true}});
    auto bo = call("LoginWithFacebook", {{"TitleId", kTitle}, {"AccessToken", "tok-bo"}, {"CreateAccount", true}});
    std::string ticket = ana.data()["SessionTicket"];

    // auto makes a copy, needed because the answer it is taken from is a temporary that is gone
    // after this line.
    auto with = call("GetFriendsList", {{"IncludeFacebookFriends", true}}, ticket).data()["Friends"];
    ASSERT_EQ(with.size(), 1u);
    EXPECT_EQ(with[0]["PlayerId"], bo.data()["PlayerId"]);
    EXPECT_EQ(with[0]["FacebookId"], "fb-bo");
    EXPECT_EQ(with[0]["FromFacebook"], true);
    EXPECT_TRUE(call("GetFriendsList", {{"IncludeFacebookFriends", false}}, ticket).data()["Friends"].empty());

    // Once added on the backend too, he is listed once.
    ASSERT_TRUE(call("AddFriend", {{"FriendPlayerId", bo.data()["PlayerId"]}}, ticket).ok());
    // Bo is now known from both sources. The backend's entry wins, so FromFacebook turns false,
    // while his FacebookId is still filled in.
    with = call("GetFriendsList", {{"IncludeFacebookFriends", true}}, ticket).data()["Friends"];
    ASSERT_EQ(with.size(), 1u);
    EXPECT_EQ(with[0]["FromFacebook"], false);
    EXPECT_EQ(with[0]["FacebookId"], "fb-bo");
}

TEST_F(BackendCoreTest, RealtimeTokensNameThePlayerAndTheirApplication) {
    auto [me, ticket] = guest("me");
    auto a = call("GetRealtimeToken", {{"AppId", "chat-app"}}, ticket);
    ASSERT_TRUE(a.ok()) << a.body;
    // A separate signer with the same secret stands in the place of a realtime server: it checks
    // the token without asking the core.
    protocol::TokenSigner verifier(kSecret);
    auto claims = verifier.verify(a.data()["Token"], now);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->user, me);
    EXPECT_EQ(claims->appId, "chat-app");
    // The later time is passed to verify directly, so the fixture's clock and the session ticket
    // stay valid for the calls below.
    EXPECT_FALSE(verifier.verify(a.data()["Token"], now + 24 * 3600 + 1)) << "tokens expire";
    // The fixture allows realtime-app and chat-app. Another id is refused even with a good ticket,
    // so no token is signed for an unknown application.
    expectError(call("GetRealtimeToken", {{"AppId", "someone-elses-app"}}, ticket), "InvalidAppId", 400);
    expectError(call("GetRealtimeToken", {{"AppId", "chat-app"}}), "NotAuthenticated", 401);
}

// A secret that changed between starts would make tokens signed earlier fail their check, so the
// second call must return the bytes the first one stored.
TEST(ServerSecretTest, IsMadeOnceReadableByTheOwnerAloneAndReadBackTheSame) {
    TempDir dir;
    std::string path = dir / "secret.key", why;
    std::string first = host::loadOrCreateSecretFile(path, &why);
    ASSERT_EQ(first.size(), 32u) << why;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(host::loadOrCreateSecretFile(path, &why), first);

    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read. Too short a secret gives an empty result and a reason, not a weak key.
    std::ofstream(dir / "short.key") << "abcd\n";
    EXPECT_TRUE(host::loadOrCreateSecretFile(dir / "short.key", &why).empty());
    EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace ludo::test
