// Session tickets a reset or a logout ends, and the server's files: a private
// data folder, private files made so without touching the process umask, and
// a secret that is never silently replaced.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>

#include "services/backend_fixture.hpp"
#include "services/host/data_files.hpp"
#include "services/host/service_host.hpp"

namespace ludo::test {
namespace {

const std::string kTitle = protocol::kDefaultBackendTitleId;
namespace fs = std::filesystem;

// A path that cannot be opened gives an empty string rather than an error, so a missing file shows
// up in the caller's comparison.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Keeps only the permission bits. When stat fails it returns 01000, which lies outside the 0777
// mask and so can never equal an expected mode such as 0600.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 01000;
}

// Reads and deletes each mail it finds, so a later call sees only mail sent after this one. With
// several mails the last match in directory order would win, and that order is unspecified, so
// callers keep to one mail at a time. No match gives an empty token.
std::string tokenOfOnlyMail(const std::string& outbox) {
    std::string token;
    for (auto& e : fs::directory_iterator(outbox)) {
        std::smatch m;
        std::string mail = readAll(e.path().string());
        if (std::regex_search(mail, m, std::regex(R"(\?token=([A-Za-z0-9_.\-]+))"))) token = m[1].str();
        fs::remove(e.path());
    }
    return token;
}

using TicketTest = BackendFixture;

TEST_F(TicketTest, APasswordResetEndsEveryEarlierTicketOfTheAccount) {
    json creds = {{"TitleId", kTitle}, {"Email", "mia@x.org"}, {"Password", "old-password"}};
    ASSERT_TRUE(call("RegisterWithEmail", creds).ok());
    std::string phone = call("LoginWithEmail", creds).data()["SessionTicket"];
    std::string laptop = call("LoginWithEmail", creds).data()["SessionTicket"];
    // A ticket of an unrelated account, taken before the reset, shows that the reset reaches one
    // account only.
    auto [otherId, other] = guest("bystander");
    ASSERT_TRUE(call("GetUserData", json::object(), phone).ok());

    ASSERT_TRUE(call("SendAccountRecoveryEmail", {{"TitleId", kTitle}, {"Email", "mia@x.org"}}).ok());
    ASSERT_TRUE(call("ResetPassword", {{"Token", tokenOfOnlyMail(dir / "outbox")}, {"Password", "new-password"}}).ok());
    for (auto& t : {phone, laptop}) {
        auto a = call("GetUserData", json::object(), t);
        EXPECT_EQ(a.status, 401);
        EXPECT_EQ(a.error(), "SessionExpired") << a.body;
    }
    EXPECT_TRUE(call("GetUserData", json::object(), other).ok()) << "another player's ticket goes on";
    creds["Password"] = "new-password";
    // A login after the reset must give a working ticket: the reset ends the tickets issued before
    // it and does not bar the account.
    auto in = call("LoginWithEmail", creds);
    ASSERT_TRUE(in.ok()) << in.body;
    EXPECT_TRUE(call("GetUserData", json::object(), in.data()["SessionTicket"]).ok());
}

TEST_F(TicketTest, LogoutEndsThatTicketAlone) {
    auto [id, first] = guest("two-devices");
    // The same CustomId again gives a second ticket, so ending the first can be told apart from
    // ending all of them.
    auto again = call("LoginWithCustomId", {{"TitleId", kTitle}, {"CustomId", "two-devices"}});
    ASSERT_TRUE(again.ok());
    std::string second = again.data()["SessionTicket"];
    ASSERT_TRUE(call("Logout", json::object(), first).ok());
    EXPECT_EQ(call("GetUserData", json::object(), first).error(), "SessionExpired");
    // An ended ticket cannot even log out again, and its error differs from the one for sending no
    // ticket at all, checked last.
    EXPECT_EQ(call("Logout", json::object(), first).error(), "SessionExpired");
    EXPECT_TRUE(call("GetUserData", json::object(), second).ok());
    EXPECT_EQ(call("Logout", json::object()).error(), "NotAuthenticated");
}

// A second backend process over the same store ends a ticket: this one trusts
// what it read of the ticket for a moment, then sees the end. Each row ends the
// ticket another way.
TEST_F(TicketTest, ATicketEndedByAnotherBackendProcessStopsWithinTheRecheckTime) {
    auto otherStore = backend::openSqliteStorage({dir / "backend.sqlite"});
    backend::BackendOptions o;
    o.titleId = kTitle;
    // An outbox of its own keeps this core's reset mail apart from the fixture's, as
    // tokenOfOnlyMail expects a single mail.
    o.outboxDir = dir / "other-outbox";
    o.resetLinkBase = "http://127.0.0.1:1/reset";
    // Reads the fixture's time at each call, so advancing now below moves this core's clock as
    // well.
    o.clock = [this] { return now; };
    // Built with the same secret and password hasher as the fixture uses, over the same database
    // file, because tickets issued through one core are presented to the other.
    backend::BackendCore other(o, *otherStore, *passwords, kSecret, nullptr);
    auto otherCall = [&](const std::string& name, const json& body, const std::string& ticket = "") {
        auto r = other.handle(name, body.dump(), ticket);
        return Answer{r.status, json::parse(r.body)};
    };
    json creds = {{"TitleId", kTitle}, {"Email", "kai@x.org"}, {"Password", "old-password"}};
    ASSERT_TRUE(call("RegisterWithEmail", creds).ok());
    struct Case {
        const char* what;
        // Returns void because ASSERT_TRUE leaves its function with a plain return. A failure
        // inside therefore ends only the lambda, and the loop still runs the checks after it.
        std::function<void(const std::string& ticket)> endElsewhere;
    } cases[] = {
        {"logged out there", [&](const std::string& t) { ASSERT_TRUE(otherCall("Logout", json::object(), t).ok()); }},
        {"password reset there",
         [&](const std::string&) {
             ASSERT_TRUE(otherCall("SendAccountRecoveryEmail", {{"TitleId", kTitle}, {"Email", "kai@x.org"}}).ok());
             ASSERT_TRUE(otherCall("ResetPassword", {{"Token", tokenOfOnlyMail(dir / "other-outbox")},
                                                     {"Password", creds["Password"].get<std::string>() + "x"}})
                             .ok());
             // creds is captured by reference and changes only after the reset went through, from
             // "old-password" to "old-passwordx", so later logins use the password now in force.
             creds["Password"] = creds["Password"].get<std::string>() + "x";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto in = call("LoginWithEmail", creds);
        ASSERT_TRUE(in.ok()) << in.body;
        std::string ticket = in.data()["SessionTicket"];
        // Using the ticket here first makes this process read its state while it is still good;
        // without that, the later refusal would not show that a remembered state is checked again.
        ASSERT_TRUE(call("GetUserData", json::object(), ticket).ok());
        c.endElsewhere(ticket);
        // Moves the clock by hand past the recheck time, so the test needs no sleep.
        now += 2;
        EXPECT_EQ(call("GetUserData", json::object(), ticket).error(), "SessionExpired");
        EXPECT_EQ(otherCall("GetUserData", json::object(), ticket).error(), "SessionExpired");
        now += 1;
    }
}

class DataFilesTest : public ::testing::Test {
protected:
    // Sets a known, permissive umask: a file created with 0666 would come out as 0644 and fail the
    // checks. A stricter mask inherited from the shell, such as 077, would hide that. TearDown
    // puts the old one back for the tests that follow.
    void SetUp() override { oldMask = ::umask(022); }
    void TearDown() override { ::umask(oldMask); }
    // umask can be read only by setting it, so this sets a value and at once restores what it
    // found.
    mode_t umaskNow() {
        mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }
    host::ServiceHostOptions options(const std::string& data) {
        host::ServiceHostOptions o;
        o.dataDir = data;
        return o;
    }
    TempDir dir;
    mode_t oldMask = 0;
};

TEST_F(DataFilesTest, TheDataFolderAndEveryFileInItAreTheOwnersAloneAndTheUmaskStaysAsItWas) {
    std::string data = dir / "data";
    {
        // Lives in its own block so that it is destroyed before the modes are loosened and a
        // second host opens the same folder.
        host::ServiceHost services(options(data));
        std::string why;
        ASSERT_TRUE(services.start(&why)) << why;
        auto reg = services.backend().handle(
            "RegisterWithEmail", json{{"TitleId", kTitle}, {"Email", "f@x.org"}, {"Password", "password1"}}.dump(), "");
        ASSERT_EQ(reg.status, 200) << reg.body;
        auto mail = services.backend().handle(
            "SendAccountRecoveryEmail", json{{"TitleId", kTitle}, {"Email", "f@x.org"}}.dump(), "", "192.0.2.1");
        ASSERT_EQ(mail.status, 200) << mail.body;
        EXPECT_EQ(umaskNow(), 022u) << "the umask is the whole process's";
        EXPECT_EQ(modeOf(data), 0700u);
        EXPECT_EQ(modeOf(data + "/outbox"), 0700u);
        // Counted while the host still runs, since SQLite normally removes the -wal and -shm files
        // when the last connection closes. The count also keeps the mode check from passing over a
        // folder with no files.
        size_t files = 0;
        for (auto& e : fs::recursive_directory_iterator(data))
            if (e.is_regular_file()) {
                ++files;
                EXPECT_EQ(modeOf(e.path().string()), 0600u) << e.path();
            }
        EXPECT_GE(files, 4u) << "the secret, the database with its -wal and -shm, the mail";
        services.stop();
    }
    // A folder and files an earlier version left open to others are closed at the next start.
    ::chmod(data.c_str(), 0755);
    ::chmod((data + "/backend.sqlite").c_str(), 0644);
    ::chmod((data + "/secret.key").c_str(), 0644);
    host::ServiceHost again(options(data));
    std::string why;
    ASSERT_TRUE(again.start(&why)) << why;
    EXPECT_EQ(modeOf(data), 0700u);
    EXPECT_EQ(modeOf(data + "/backend.sqlite"), 0600u);
    EXPECT_EQ(modeOf(data + "/secret.key"), 0600u);
}

TEST_F(DataFilesTest, ASecretFileThatIsThereButCannotBeReadIsAnErrorAndStaysAsItWas) {
    std::string data = dir / "data";
    fs::create_directories(data + "/secret.key");  // there, and no file to read
    host::ServiceHost services(options(data));
    std::string why;
    EXPECT_FALSE(services.start(&why));
    EXPECT_NE(why.find("cannot be read"), std::string::npos) << why;
    EXPECT_TRUE(fs::is_directory(data + "/secret.key"));

    std::string empty = dir / "empty.key";
    // The temporary stream creates the file with no bytes and closes it at the end of the
    // statement.
    std::ofstream(empty).flush();
    // An empty return value is the failure signal, with the reason left in why.
    EXPECT_TRUE(host::loadOrCreateSecretFile(empty, &why).empty());
    EXPECT_NE(why.find("empty"), std::string::npos) << why;
    EXPECT_EQ(fs::file_size(empty), 0u) << "never replaced";
    // Root reads files whatever their mode, so taking the permissions away proves something only
    // for other users.
    if (::geteuid() != 0) {
        std::string locked = dir / "locked.key";
        std::string first = host::loadOrCreateSecretFile(locked, &why);
        ASSERT_FALSE(first.empty());
        ::chmod(locked.c_str(), 0);
        EXPECT_TRUE(host::loadOrCreateSecretFile(locked, &why).empty());
        ::chmod(locked.c_str(), 0600);
        // Getting the first secret back once the mode is restored shows that the failed read did
        // not write a new one over it.
        EXPECT_EQ(host::loadOrCreateSecretFile(locked, &why), first);
    }
}

TEST_F(DataFilesTest, ANewSecretIsWrittenWholeAndPrivateWithNothingLeftBeside) {
    std::string path = dir / "s/secret.key";
    // The folder has to exist beforehand, because the function does not create a missing parent,
    // as the end of this test checks.
    fs::create_directories(dir / "s");
    std::string why;
    std::string secret = host::loadOrCreateSecretFile(path, &why);
    ASSERT_EQ(secret.size(), 32u) << why;
    std::string text = readAll(path);
    // The 32 bytes are stored as two hex digits each, so the file holds 64 digits and a newline.
    // regex_match must cover the whole text, so a cut or longer file fails.
    EXPECT_TRUE(std::regex_match(text, std::regex("[0-9a-f]{64}\n"))) << text;
    EXPECT_EQ(modeOf(path), 0600u);
    // A single entry in the folder means that no temporary file stayed next to the secret.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "s"), fs::directory_iterator()), 1);
    // The second call must read the stored secret back, not make another.
    EXPECT_EQ(host::loadOrCreateSecretFile(path, &why), secret);
    // Nowhere to write it: an error, and no file left to block the next start.
    EXPECT_TRUE(host::loadOrCreateSecretFile(dir / "missing/secret.key", &why).empty());
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace ludo::test
