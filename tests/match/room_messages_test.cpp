// Room messages: each declared once, read back as written, and anything of another form refused.
#include <gtest/gtest.h>

#include "match/room_messages.hpp"
#include "match/transcript.hpp"

namespace ludo::test {
namespace {

using platform::EventContent;

TEST(RoomMessages, EachReadsBackAsWrittenInTheFormOnTheWire) {
    EXPECT_EQ(msg::Encode(msg::DiceRoll{6, 2}), EventContent{std::string("6;2")});
    EXPECT_EQ(msg::Encode(msg::PawnMove{3, 1, 4}), EventContent{std::string("3;1;4")});
    EXPECT_EQ(msg::Encode(msg::PawnRemove{1, 3}), EventContent{std::string("1;3")});
    EXPECT_EQ(msg::Encode(msg::NextPlayerTurn{2}), EventContent{int32_t(2)});
    EXPECT_EQ(msg::Encode(msg::ReadyToPlay{0}), EventContent{int32_t(0)});
    EXPECT_EQ(msg::Encode(msg::FinishedGame{"abc"}), EventContent{std::string("abc")});
    EXPECT_EQ(msg::Encode(msg::ChatMessage{"Hello", "abc"}), EventContent{std::string("Hello;abc")});
    EXPECT_EQ(msg::Encode(msg::ChatEmoji{12, "abc"}), EventContent{std::string("12;abc")});
    EXPECT_EQ(msg::Encode(msg::AddFriend{"abc", "Ann", "xyz"}), EventContent{std::string("abc;Ann;xyz")});

    // Written over another message's content (as each device's raises are), a message is the
    // same as written afresh, whatever the content held before: a longer text, a number, nothing.
    struct Over {
        void (*write)(EventContent&);
        EventContent expected;
    };
    const Over overs[] = {
        {[](EventContent& c) { msg::EncodeInto(msg::DiceRoll{6, 2}, c); }, std::string("6;2")},
        {[](EventContent& c) { msg::EncodeInto(msg::NextPlayerTurn{2}, c); }, int32_t(2)},
        {[](EventContent& c) { msg::EncodeInto(msg::AddFriend{"abc", "Ann", "xyz"}, c); }, std::string("abc;Ann;xyz")},
        {[](EventContent& c) { msg::EncodeInto(msg::StartGame{}, c); }, std::monostate{}},
        {[](EventContent& c) { msg::EncodeInto(msg::PawnMove{3, 1, 4}, c); }, std::string("3;1;4")},
    };
    EventContent reused = std::string(100, 'x');
    for (const Over& o : overs) {
        o.write(reused);
        EXPECT_EQ(reused, o.expected);
    }

    auto move = msg::Decode<msg::PawnMove>(msg::Encode(msg::PawnMove{3, 1, 4}));
    ASSERT_TRUE(move);
    EXPECT_EQ(move->pawn, 3);
    EXPECT_EQ(move->seat, 1);
    EXPECT_EQ(move->value, 4);
    // A phrase holding the separator arrives whole; the member is always the last field.
    struct ChatCase {
        std::string phrase, member;
    };
    for (const ChatCase& c : {ChatCase{";D", "abc"}, ChatCase{"a;b", "c"}, ChatCase{"Hello", "abc"}, ChatCase{"", "x"},
                              ChatCase{"Well played;", "m1"}}) {
        auto chat = msg::Decode<msg::ChatMessage>(msg::Encode(msg::ChatMessage{c.phrase, c.member}));
        ASSERT_TRUE(chat) << c.phrase;
        EXPECT_EQ(chat->phrase, c.phrase);
        EXPECT_EQ(chat->member, c.member) << c.phrase;
    }
    auto add = msg::Decode<msg::AddFriend>(msg::Encode(msg::AddFriend{"abc", "Ann", "xyz"}));
    ASSERT_TRUE(add);
    EXPECT_EQ(add->target, "xyz");
}

TEST(RoomMessages, AnythingOfAnotherFormIsRefused) {
    struct Case {
        const char* what;
        bool accepted;
        bool (*decode)(const EventContent&);
        EventContent content;
    };
    auto roll = [](const EventContent& c) { return msg::Decode<msg::DiceRoll>(c).has_value(); };
    auto move = [](const EventContent& c) { return msg::Decode<msg::PawnMove>(c).has_value(); };
    auto turn = [](const EventContent& c) { return msg::Decode<msg::NextPlayerTurn>(c).has_value(); };
    auto chat = [](const EventContent& c) { return msg::Decode<msg::ChatMessage>(c).has_value(); };
    auto emoji = [](const EventContent& c) { return msg::Decode<msg::ChatEmoji>(c).has_value(); };
    auto finished = [](const EventContent& c) { return msg::Decode<msg::FinishedGame>(c).has_value(); };
    auto friendAsk = [](const EventContent& c) { return msg::Decode<msg::AddFriend>(c).has_value(); };
    const Case cases[] = {
        {"a roll", true, roll, std::string("1;0")},
        {"a roll of 7", false, roll, std::string("7;0")},
        {"a roll of 0", false, roll, std::string("0;0")},
        {"a roll on seat 4", false, roll, std::string("3;4")},
        {"a roll with a field too many", false, roll, std::string("3;1;2")},
        {"a roll with a field too few", false, roll, std::string("3")},
        {"a roll with a grouped number", false, roll, std::string("3;1 0")},
        {"a roll as an integer", false, roll, int32_t(3)},
        {"a roll with nothing", false, roll, std::monostate{}},
        {"a move of pawn 4", false, move, std::string("4;0;3")},
        {"a move with a sign", true, move, std::string("0;-0;3")},
        {"a move with a bare sign", false, move, std::string("0;-;3")},
        {"a move far out of range", false, move, std::string("0;99999999999;3")},
        {"a turn as text", false, turn, std::string("1")},
        {"a turn of seat 5", false, turn, int32_t(5)},
        {"a chat phrase holding the separator", true, chat, std::string(";D;abc")},
        {"a chat without its member", false, chat, std::string("Hello")},
        {"an emoji that is no number", false, emoji, std::string("x;abc")},
        {"a finish naming nobody", false, finished, std::string("")},
        {"a roll ending in a separator", false, roll, std::string("3;")},
        {"a roll with an empty field past it", false, roll, std::string("3;1;")},
        {"a roll of separators only", false, roll, std::string(";")},
        {"a friend request with a field past its own", true, friendAsk, std::string("a;b;c;d")},
        {"a friend request with empty fields", true, friendAsk, std::string(";;")},
        {"a friend request a field short", false, friendAsk, std::string("a;b")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.decode(c.content), c.accepted) << c.what;
}

// The member is the last field and the phrase all before it, so the two-field form of every
// sender reads as before and a phrase holding ";" comes through whole.
TEST(RoomMessages, AChatPhraseKeepsTheSeparatorsItHolds) {
    struct Case {
        std::string content, phrase, member;
    };
    const Case cases[] = {
        {"Hello;abc", "Hello", "abc"},
        {";D;abc", ";D", "abc"},
        {"a;b;c;abc", "a;b;c", "abc"},
        {";abc", "", "abc"},
        {"Hello;", "Hello", ""},
    };
    for (const Case& c : cases) {
        auto m = msg::Decode<msg::ChatMessage>(EventContent{c.content});
        ASSERT_TRUE(m) << c.content;
        EXPECT_EQ(m->phrase, c.phrase) << c.content;
        EXPECT_EQ(m->member, c.member) << c.content;
        EXPECT_EQ(msg::Encode(*m), EventContent{c.content}) << "read back as written";
    }
}

// The digest after each turn travels as 16 lower-case hex digits and is compared as such: a
// device that wrote it any other way (upper case, no leading zeros) disagrees with the others.
TEST(RoomMessages, ATurnDigestIsSixteenLowerCaseDigitsAndMatchesOnlyThem) {
    struct Case {
        uint64_t digest;
        const char* text;
    };
    const Case written[] = {
        {0, "0000000000000000"},
        {1, "0000000000000001"},
        {0x0123456789abcdefull, "0123456789abcdef"},
        {~0ull, "ffffffffffffffff"},
        {0xa0000000000000f5ull, "a0000000000000f5"},
    };
    for (const Case& c : written) {
        EXPECT_EQ(DigestHex(c.digest), c.text);
        EXPECT_TRUE(DigestHexIs(c.digest, c.text)) << c.text;
    }
    const Case refused[] = {
        {0x0123456789abcdefull, "0123456789ABCDEF"},
        {1, "1"},
        {1, "00000000000000001"},
        {1, "0000000000000001 "},
        {0x10, "0000000000000001"},
        {0, ""},
    };
    for (const Case& c : refused) EXPECT_FALSE(DigestHexIs(c.digest, c.text)) << c.text;
}

// The same sixteen digits inside the room message: the value read is the one written, and a
// field any other way (upper case, short, long, a sign, no hex digit) is no digest at all, so
// it can never compare equal to one.
TEST(RoomMessages, ATurnDigestMessageCarriesExactlyTheSixteenDigits) {
    for (uint64_t digest : {0ull, 1ull, 0x0123456789abcdefull, ~0ull, 0xa0000000000000f5ull}) {
        const EventContent content = msg::Encode(msg::MatchDigest{41, 2, {digest}});
        EXPECT_EQ(content, EventContent{"41;2;" + DigestHex(digest)});
        auto back = msg::Decode<msg::MatchDigest>(content);
        ASSERT_TRUE(back) << DigestHex(digest);
        EXPECT_EQ(back->turn, 41);
        EXPECT_EQ(back->seat, 2);
        EXPECT_EQ(back->digest.value, digest);
    }
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"1;0;00ff00ff00ff00ff", true},
        {"1;0;00FF00FF00FF00FF", false},
        {"1;0;00ff00ff00ff00f", false},
        {"1;0;00ff00ff00ff00ff0", false},
        {"1;0;-0ff00ff00ff00ff", false},
        {"1;0;00ff00ff00ff00fg", false},
        {"1;0; 0ff00ff00ff00ff", false},
        {"1;0;", false},
        {"0;0;00ff00ff00ff00ff", false},
        {"1;4;00ff00ff00ff00ff", false},
        {"1;0;00ff00ff00ff00ff;", false},
        {"1;00ff00ff00ff00ff", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(msg::Decode<msg::MatchDigest>(EventContent{std::string(c.text)}).has_value(), c.accepted) << c.text;
    EXPECT_FALSE(msg::Decode<msg::MatchDigest>(EventContent{int32_t{1}}));
}

}  // namespace
}  // namespace ludo::test
