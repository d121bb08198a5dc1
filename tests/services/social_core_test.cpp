// The social-network stand-in: its identities file, logins with permissions,
// graph answers, app requests, link shares and pictures.
#include "services/social_fixture.hpp"

namespace ludo::test {
namespace {

// Guards the data file kept in the source tree: it has to parse and offer both kinds of friend, or
// the friend list or the invite list would have nothing to show.
TEST(SocialIdentitiesTest, TheShippedSampleLoads) {
    auto people = social::loadIdentitiesFile(std::string(LUDO_SOURCE_DIR) + "/data/social_identities.json");
    ASSERT_GE(people.size(), 2u);
    size_t playing = 0, invitable = 0;
    // Sums over all identities, so the two kinds of friend need not belong to the same person.
    for (auto& p : people)
        for (auto& f : p.friends) (f.plays ? playing : invitable)++;
    EXPECT_GT(playing, 0u);
    EXPECT_GT(invitable, 0u);
}

// Each case is built around one fault and names a fragment of the message expected for it, so a
// file refused for some other reason still fails the test.
TEST(SocialIdentitiesTest, BadFilesAreRefusedSayingWhere) {
    // Shared by the cases whose fault lies elsewhere, so that the hash is not what gets them
    // refused. No password is checked against it here.
    const std::string h = "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaA";
    // Wraps one identity in an otherwise complete file, leaving the identity's own fields as the
    // sole thing to refuse.
    auto one = [&](json identity) { return json{{"identities", {identity}}}.dump(); };
    const std::pair<std::string, std::string> cases[] = {
        {"", "not valid JSON"},
        {"[]", "\"identities\" list"},
        {R"({"identities":{}})", "\"identities\" list"},
        {R"({"identities":[5]})", "not an object"},
        {one({{"name", "x"}, {"password_hash", h}}), "\"id\" is missing"},
        {one({{"id", ""}, {"name", "x"}, {"password_hash", h}}), "\"id\" is empty"},
        {one({{"id", "1"}, {"name", "x"}, {"password_hash", "plain-text"}}), "Argon2id"},
        {one({{"id", "1"}, {"name", std::string(300, 'n')}, {"password_hash", h}}), "too long"},
        {one({{"id", "1"}, {"name", "a\tb"}, {"password_hash", h}}), "control character"},
        {one({{"id", "1"}, {"name", "x"}, {"password_hash", h}, {"friends", {{{"id", "1"}, {"name", "me"}}}}}),
         "bad id"},
        {one({{"id", "1"}, {"name", "x"}, {"password_hash", h}, {"friends", {{{"id", "2"}, {"name", "y"}, {"plays", 1}}}}}),
         "\"plays\""},
        {json{{"identities",
               {{{"id", "1"}, {"name", "x"}, {"password_hash", h}}, {{"id", "1"}, {"name", "y"}, {"password_hash", h}}}}}
             .dump(),
         "listed twice"},
    };
    for (auto& [text, why] : cases) {
        // Cut to 80 characters because one case carries a name of 300.
        SCOPED_TRACE(text.substr(0, 80));
        try {
            social::parseIdentities(text);
            // Reached when parsing returns normally. The handler below takes std::runtime_error
            // alone, and the JSON library's own exceptions do not derive from it, so the parser
            // has to turn a syntax error into its own message for the "not valid JSON" case to
            // pass.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
        }
    }
}

class SocialCoreTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so requests and logins of one test do not
    // reach the next.
    std::unique_ptr<social::SocialCore> core = smallSocialCore();

    // Parses without throwing: a body that is not JSON gives a discarded value, and the status
    // check before it has already printed the body.
    json get(const std::string& target, const std::string& token, int want = 200) {
        auto r = core->handle("GET", target, "", token);
        EXPECT_EQ(r.status, want) << target << " " << r.body;
        return json::parse(r.body, nullptr, false);
    }
    json post(const std::string& target, const json& body, const std::string& token, int want = 200) {
        auto r = core->handle("POST", target, body.dump(), token);
        EXPECT_EQ(r.status, want) << target << " " << r.body;
        return json::parse(r.body, nullptr, false);
    }
    // An answer without a token gives an empty string, which the graph paths refuse with 401.
    std::string login(const std::string& user, const std::string& pw, json perms) {
        auto j = post("/oauth/login", {{"user", user}, {"password", pw}, {"permissions", perms}}, "");
        return j.value("access_token", std::string());
    }
};

TEST_F(SocialCoreTest, LoginGrantsTheReadPermissionsAskedForAndATokenTheBackendCanCheck) {
    auto j = post("/oauth/login",
                  {{"user", "1001"}, {"password", "ana-pw"}, {"permissions", {"email", "user_friends", "manage_pages"}}},
                  "");
    EXPECT_EQ(j["user_id"], "1001");
    // public_profile is granted although it was not asked for, and manage_pages is declined
    // without failing the login.
    EXPECT_EQ(j["permissions"], json({"public_profile", "email", "user_friends"}));
    EXPECT_EQ(j["declined_permissions"], json({"manage_pages"}));
    auto who = core->verifyAccessToken(j["access_token"]);
    ASSERT_TRUE(who);
    EXPECT_EQ(who->userId, "1001");
    EXPECT_EQ(who->name, "Ana Petrova");

    // A wrong password and an unknown user get the same 401, so the status does not tell which ids
    // exist. A request with no password at all is malformed and gets 400.
    post("/oauth/login", {{"user", "1001"}, {"password", "bo-pw"}}, "", 401);
    post("/oauth/login", {{"user", "9999"}, {"password", "ana-pw"}}, "", 401);
    post("/oauth/login", {{"user", "1001"}}, "", 400);
    EXPECT_FALSE(core->verifyAccessToken("garbage"));
    // The token is genuine but signed with the first core's secret, so a core built on another
    // secret must not accept it.
    EXPECT_FALSE(smallSocialCore(std::string(32, 'o'))->verifyAccessToken(j["access_token"]))
        << "a token of another server's secret";
}

TEST_F(SocialCoreTest, GraphAnswersHaveTheUsualShapeForTheGamesPaths) {
    std::string t = login("1001", "ana-pw", {"public_profile", "email", "user_friends"});
    auto name = get("/me?fields=name", t);
    EXPECT_EQ(name["name"], "Ana Petrova");
    EXPECT_EQ(name["id"], "1001");

    // The size written inside the fields expression has to come back in two places: in the
    // picture's query string and as a number in the answer.
    auto pic = get("/me?fields=picture.width(200).height(200)", t);
    std::string url = pic["picture"]["data"]["url"];
    EXPECT_EQ(url, "http://social.test/picture/1001?width=200&height=200");
    EXPECT_EQ(pic["picture"]["data"]["width"], 200);

    auto inv = get("/me/invitable_friends?limit=5000&fields=id,name,picture.width(100).height(100)", t);
    // Ana has three friends. Bo (1002) plays and appears under /me/friends below, which leaves
    // 2001 and 2002 here, in the order of the identities file.
    ASSERT_EQ(inv["data"].size(), 2u) << "only friends who do not play yet";
    EXPECT_EQ(inv["data"][0]["id"], "2001");
    EXPECT_EQ(inv["data"][0]["name"], "Cyrano de Bergerac");
    EXPECT_EQ(inv["data"][0]["picture"]["data"]["url"], "http://social.test/picture/2001?width=100&height=100");
    // The limit cuts the two invitable friends to one.
    EXPECT_EQ(get("/me/invitable_friends?limit=1&fields=id", t)["data"].size(), 1u);
    auto playing = get("/me/friends", t);
    ASSERT_EQ(playing["data"].size(), 1u);
    EXPECT_EQ(playing["data"][0]["id"], "1002");

    // The caller's own address wins for pictures, so they work from other machines.
    auto r = core->handle("GET", "/me?fields=picture", "", t, "http://10.0.0.5:8471");
    EXPECT_EQ(json::parse(r.body)["picture"]["data"]["url"], "http://10.0.0.5:8471/picture/1001?width=50&height=50");
}

TEST_F(SocialCoreTest, GraphRefusalsComeAsErrorAnswers) {
    // A valid token without user_friends, so the friends path answers 403. The 401 answers below
    // are for a missing or forged token.
    std::string noFriends = login("1001", "ana-pw", {"public_profile"});
    auto e = get("/me/invitable_friends?fields=id", noFriends, 403);
    EXPECT_FALSE(e["error"]["message"].get<std::string>().empty());
    get("/me?fields=name", "", 401);
    get("/me?fields=name", "forged.token", 401);
    get("/somewhere/else", noFriends, 404);
    // The length check comes out as 413 although the path and token are good.
    EXPECT_EQ(core->handle("GET", "/me?x=" + std::string(5000, 'a'), "", noFriends).status, 413);
    // A path that is not UTF-8 is echoed in the error; the answer must still be JSON.
    auto odd = core->handle("GET", "/me/\xff\xfe", "", noFriends);
    EXPECT_EQ(odd.status, 404);
    // The JSON library's dump() throws on invalid UTF-8 by default, so echoing the raw path needs
    // care in the core; here the body must still parse.
    EXPECT_FALSE(json::parse(odd.body, nullptr, false).is_discarded()) << odd.body;
}

TEST_F(SocialCoreTest, AppRequestsGoToFriendsOnly) {
    std::string t = login("1001", "ana-pw", {"user_friends"});
    auto ok = post("/me/apprequests", {{"message", "Play with me"}, {"to", {"2001"}}}, t);
    EXPECT_FALSE(ok["request"].get<std::string>().empty());
    EXPECT_EQ(ok["to"], json({"2001"}));
    // 3003 is not among Ana's friends. This, an empty list and a missing message are all 400,
    // while a missing token is 401.
    post("/me/apprequests", {{"message", "hi"}, {"to", {"3003"}}}, t, 400);
    post("/me/apprequests", {{"message", "hi"}, {"to", json::array()}}, t, 400);
    post("/me/apprequests", {{"to", {"2001"}}}, t, 400);
    post("/me/apprequests", {{"message", "hi"}, {"to", {"2001"}}}, "", 401);
}

TEST_F(SocialCoreTest, LinkSharesAnswerAPostIdOnlyToPublishingApps) {
    std::string reader = login("1001", "ana-pw", {"public_profile"});
    // Without publish_actions the share still succeeds with 200, but the answer is an empty object
    // with no id.
    EXPECT_EQ(post("/me/feed", {{"link", "https://store.example/app"}, {"name", "Ludo"}}, reader), json::object());
    std::string publisher = login("1001", "ana-pw", {"publish_actions"});
    auto shared = post("/me/feed", {{"link", "https://store.example/app"}}, publisher);
    // rfind from position 0 is a prefix test: the post id has to begin with the sharer's user id
    // and an underscore.
    EXPECT_EQ(shared["id"].get<std::string>().rfind("1001_", 0), 0u);
    post("/me/feed", {{"name", "no link"}}, reader, 400);
}

TEST_F(SocialCoreTest, PicturesAreServedForIdentitiesAndTheirFriendsOnly) {
    // 1001 is an identity of its own, while 2002 exists solely as an entry in Ana's friend list;
    // both need a picture.
    for (const char* id : {"1001", "2002"}) {
        auto r = core->handle("GET", std::string("/picture/") + id + "?width=100&height=60", "", "");
        ASSERT_EQ(r.status, 200) << id;
        EXPECT_EQ(r.contentType, "image/png");
        // Fatal because be32(20) reads bytes 20 to 23, which a shorter body would not have.
        ASSERT_GT(r.body.size(), 24u);
        EXPECT_EQ(r.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        // Reads a big-endian number. The cast to uint8_t comes first because char may be signed,
        // and a byte of 0x80 or more would otherwise spread ones into the higher bits.
        auto be32 = [&](size_t at) {
            return (uint32_t(uint8_t(r.body[at])) << 24) | (uint32_t(uint8_t(r.body[at + 1])) << 16) |
                   (uint32_t(uint8_t(r.body[at + 2])) << 8) | uint8_t(r.body[at + 3]);
        };
        // In a PNG the width follows the 8-byte signature and the 8 bytes of chunk length and
        // type, so it sits at 16 and the height at 20. A width of 100 is stored as 00 00 00 64.
        EXPECT_EQ(be32(16), 100u);
        EXPECT_EQ(be32(20), 60u);
    }
    EXPECT_EQ(core->handle("GET", "/picture/7777", "", "").status, 404);
    EXPECT_EQ(core->handle("GET", "/picture/1001?width=99999", "", "").status, 200) << "odd sizes fall back";
}

TEST_F(SocialCoreTest, TheBackendLearnsWhichFriendsPlay) {
    EXPECT_EQ(core->friendsWhoPlay("1001"), std::vector<std::string>{"1002"});
    // 2001 is known as a friend but has no identity, which gives an empty list and no error.
    EXPECT_TRUE(core->friendsWhoPlay("2001").empty());
}

}  // namespace
}  // namespace ludo::test
