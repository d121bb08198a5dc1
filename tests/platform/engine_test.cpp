// The headless engine is what every match and menu test stands on: if a timed call
// ran late, ran for a destroyed object, or a scene load kept the wrong nodes, the
// game tests above it would fail for reasons far from their cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/game_controller.hpp"
#include "platform/device.hpp"
#include "platform/engine.hpp"
#include "platform/headless/world.hpp"
#include "platform/node.hpp"
#include "platform/script.hpp"

namespace ludo {
namespace {

using headless::World;

// A script whose entry points the test fills in.
class Probe : public Script {
public:
    // Scripts here get Update only if wantsUpdate is set, and the default leaves it false. A test
    // that counts updates or reads dt has to pass true.
    explicit Probe(bool update = false) { wantsUpdate = update; }
    // Each callback may stay empty. The overrides check it before the call, because calling an
    // empty std::function throws.
    std::function<void()> onStart, onDestroy;
    std::function<void(float)> onUpdate;
    // A counter goes up before its callback runs, so a callback that reads it already sees the
    // current call counted.
    int starts = 0, updates = 0, destroys = 0, enables = 0, disables = 0;
    void Start() override {
        ++starts;
        if (onStart) onStart();
    }
    void Update(float dt) override {
        ++updates;
        if (onUpdate) onUpdate(dt);
    }
    void OnEnable() override { ++enables; }
    void OnDisable() override { ++disables; }
    void OnDestroy() override {
        ++destroys;
        if (onDestroy) onDestroy();
    }
};

// Googletest builds a new fixture for each test, so clock, nodes and pending calls never carry
// over from one test to the next. The order of the members matters: dev is made from world and
// engine from dev, so world must stay first. The fixed seed makes the random draws repeatable.
struct Fixture : ::testing::Test {
    World world;
    Device& dev = world.addDevice(Engine::Options{.seed = 7, .preferencesPath = {}, .logPath = {}}, "phone");
    Engine& engine = dev.engine();
    // A null parent means the engine's root. The name given here is the one engine.find looks for
    // later.
    Node& add(const std::string& name, Node* parent = nullptr) {
        return (parent ? *parent : engine.root()).addChild(name);
    }
};

using EngineTimedCalls = Fixture;

// The calls are asked for out of order, so the result shows sorting by due time and not by
// request. Each closure stores the engine's clock as it runs, which proves the moment as well as
// the order.
TEST_F(EngineTimedCalls, RunAtTheirDueTimeInOrder) {
    Node& n = add("timer");
    auto& s = n.addScript<Probe>();
    struct Call {
        std::string name;
        float delay;
    };
    // Same-time calls keep the order they were asked in.
    const std::vector<Call> calls = {{"late", 3.5f}, {"first", 0.05f}, {"tie-a", 1.0f}, {"tie-b", 1.0f}, {"zero", 0}};
    std::vector<std::pair<std::string, double>> ran;
    // The closure runs long after this pass of the loop, so it carries its own copy of c. It can
    // refer to ran and engine directly because both are still there when the world advances.
    for (auto& c : calls) s.Invoke(c.name, c.delay, [&, c] { ran.push_back({c.name, engine.time()}); });
    // This stops just short of the tie at 1.0. Only "zero" and "first" (0.05) are due by then, so
    // a third entry would mean a call ran early.
    world.advance(0.99);
    EXPECT_EQ(ran.size(), 2u);
    world.advance(10);
    ASSERT_EQ(ran.size(), calls.size());
    const std::vector<std::string> order = {"zero", "first", "tie-a", "tie-b", "late"};
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(ran[i].first, order[i]);
        // The delay is looked up by name because order and calls list the entries differently. The
        // clock started at 0, so a call's delay is also its due time.
        auto it = std::find_if(calls.begin(), calls.end(), [&](auto& c) { return c.name == order[i]; });
        EXPECT_NEAR(ran[i].second, it->delay, 1e-6) << order[i];
    }
}

// Script a holds two calls under one name, due at 5 and 6, and the cancel must remove both. Its
// "AddBots" call and the call of the same name on b must stay, which leaves a:add at 3 and b:bots
// at 5.
TEST_F(EngineTimedCalls, CancelInvokeStopsOnlyTheNamedCallsOfThatScript) {
    auto& a = add("a").addScript<Probe>();
    auto& b = add("b").addScript<Probe>();
    std::vector<std::string> ran;
    a.Invoke("StartGameWithBots", 5, [&] { ran.push_back("a:bots"); });
    a.Invoke("StartGameWithBots", 6, [&] { ran.push_back("a:bots2"); });
    a.Invoke("AddBots", 3, [&] { ran.push_back("a:add"); });
    b.Invoke("StartGameWithBots", 5, [&] { ran.push_back("b:bots"); });
    EXPECT_TRUE(a.IsInvoking("StartGameWithBots"));
    a.CancelInvoke("StartGameWithBots");
    EXPECT_FALSE(a.IsInvoking("StartGameWithBots"));
    EXPECT_TRUE(a.IsInvoking("AddBots"));
    EXPECT_TRUE(b.IsInvoking("StartGameWithBots"));
    world.advance(10);
    EXPECT_EQ(ran, (std::vector<std::string>{"a:add", "b:bots"}));
    EXPECT_FALSE(a.IsInvoking("AddBots"));  // a call that ran is no longer pending

    // CancelInvoke without a name drops everything the script has pending, including the After
    // call, which has no name to cancel it by. The size of ran therefore stays at the 2 entries
    // from before.
    a.Invoke("x", 1, [&] { ran.push_back("x"); });
    a.After(1, [&] { ran.push_back("after"); });
    a.CancelInvoke();
    world.advance(2);
    EXPECT_EQ(ran.size(), 2u);
}

// A call's slot is used again by later calls: nothing of the one before may follow it there.
TEST_F(EngineTimedCalls, ACallThatHasRunOrLostItsOwnerLeavesNothingBehind) {
    auto& s = add("s").addScript<Probe>();
    std::vector<std::string> ran;
    s.Invoke("first", 1, [&] { ran.push_back("first"); });
    world.advance(1.5);
    s.After(1, [&] { ran.push_back("after"); });
    EXPECT_FALSE(s.IsInvoking("first"));
    s.CancelInvoke("first");  // names no call now: the unnamed one stays
    world.advance(1.5);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "after"}));

    // A call whose owner went before it was due never runs, and lets go of what it held then.
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    auto owner = std::make_shared<bool>(true);
    engine.schedule(1, std::weak_ptr<bool>(owner), "gone", [held, &ran] { ran.push_back("gone"); });
    held.reset();
    owner.reset();
    EXPECT_FALSE(watch.expired());
    world.advance(1.5);
    EXPECT_TRUE(watch.expired());
    s.Invoke("next", 1, [&] { ran.push_back("next"); });
    EXPECT_TRUE(s.IsInvoking("next"));
    EXPECT_FALSE(s.IsInvoking("gone"));
    world.advance(1.5);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "after", "next"}));
}

TEST_F(EngineTimedCalls, RestartingANamedTimerAfterCancelGivesANewDueTime) {
    auto& s = add("room").addScript<Probe>();
    // A negative time stands for "has not run", since the engine's clock starts at 0.
    double ranAt = -1;
    s.Invoke("StartGameWithBots", 5, [&] { ranAt = engine.time(); });
    world.advance(3);
    s.CancelInvoke("StartGameWithBots");  // someone arrived: the wait starts again
    s.Invoke("StartGameWithBots", 5, [&] { ranAt = engine.time(); });
    // The second request was made at 3, so it is due at 3 + 5 = 8. This advance reaches 7.9, past
    // the old due time of 5, so a first call that survived its cancel would show up here. The next
    // one reaches 8.1.
    world.advance(4.9);
    EXPECT_LT(ranAt, 0);
    world.advance(0.2);
    EXPECT_NEAR(ranAt, 8.0, 1e-6);
}

// Destroying a node must silence all three ways of asking for a call: by name, once without a
// name, and repeating. It must do so whether the script's own node goes or one above it.
TEST_F(EngineTimedCalls, ADestroyedScriptsCallsNeverRun) {
    struct Case {
        const char* what;
        std::function<void(Node& own, Node& parent)> destroy;
    };
    const std::vector<Case> cases = {
        {"its node", [](Node& own, Node&) { own.Destroy(); }},
        {"its parent", [](Node&, Node& parent) { parent.Destroy(); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Node& parent = add("parent");
        Node& own = add("own", &parent);
        auto& s = own.addScript<Probe>();
        int runs = 0;
        s.Invoke("named", 1, [&] { ++runs; });
        s.After(1, [&] { ++runs; });
        // The callback always asks for another step, so if it outlived the node it would add about
        // thirty runs in the three seconds below.
        s.Repeat(0.1f, [&] {
            ++runs;
            return true;
        });
        c.destroy(own, parent);
        // The script counts as dead as soon as Destroy returns, before any frame has run. The
        // reference s is used once more after that, so the object itself must stay in memory until
        // the world moves on.
        EXPECT_FALSE(s.alive());
        s.Invoke("after death", 0.5f, [&] { ++runs; });  // asking again changes nothing
        world.advance(3);
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(engine.find("own"), nullptr);
    }
}

// Both calls are due at 1, so they come up in the same moment. Whether the script is alive has to
// be checked just before each call; a check made once for the whole batch would let "two" run on a
// destroyed node.
TEST_F(EngineTimedCalls, AScriptDestroyedByItsOwnCallSkipsItsOtherCallsOfThatMoment) {
    Node& n = add("n");
    auto& s = n.addScript<Probe>();
    std::vector<std::string> ran;
    s.Invoke("one", 1, [&] {
        ran.push_back("one");
        n.Destroy();
    });
    s.Invoke("two", 1, [&] { ran.push_back("two"); });
    world.advance(2);
    EXPECT_EQ(ran, std::vector<std::string>{"one"});
    EXPECT_EQ(engine.find("n"), nullptr);
}

TEST_F(EngineTimedCalls, CallsOfAnObjectDestroyedDuringALongFrameStopThere) {
    // A slow frame (a hitch, the app back from the background) runs every call due in it in one
    // go; those after the destruction belong to an object that is gone, however they were asked.
    enum class By { AnotherScript, ItsOwnCall, ItsOwnRepeat };
    // One way of losing the node, and the exact entries expected in ran. The flag parentGoes
    // chooses whether own is destroyed directly or through its parent.
    struct Case {
        const char* what;
        By by;
        bool parentGoes;
        std::vector<std::string> ran;
    };
    // The repeat steps at 0.5, 1.0, 1.5 and so on, and the kill call is due at 0.75. A kill
    // therefore leaves one "step" before it, while the repeat that destroys its node on its second
    // step leaves two. "named" at 2 and "after" at 3 come too late in every case.
    const std::vector<Case> cases = {
        {"another script destroys it", By::AnotherScript, false, {"step"}},
        {"another script destroys its parent", By::AnotherScript, true, {"step"}},
        {"its own call destroys it", By::ItsOwnCall, false, {"step", "kill"}},
        {"its own call destroys its parent", By::ItsOwnCall, true, {"step", "kill"}},
        {"its own repeat destroys it", By::ItsOwnRepeat, false, {"step", "step"}},
        {"its own repeat destroys its parent", By::ItsOwnRepeat, true, {"step", "step"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Node& parent = add("parent");
        Node& own = add("own", &parent);
        auto& s = own.addScript<Probe>(true);
        auto& killer = add("killer").addScript<Probe>();
        std::vector<std::string> ran;
        int updates = 0;
        // The script asks for updates but is destroyed within the first frame it lives through, so
        // the count must stay 0. A value above 0 would mean Update reached a script that its timed
        // calls had already ended.
        s.onUpdate = [&](float) { ++updates; };
        // All three ways of destroying share this closure. It picks the node when it is called, so
        // it needs parent and own to be alive only up to that point.
        auto destroy = [&] { (c.parentGoes ? parent : own).Destroy(); };
        s.Invoke("named", 2, [&] { ran.push_back("named"); });
        s.After(3, [&] { ran.push_back("after"); });
        int steps = 0;
        s.Repeat(0.5f, [&] {
            ran.push_back("step");
            if (c.by == By::ItsOwnRepeat && ++steps == 2) destroy();
            return true;  // asks for more: the destruction alone must end it
        });
        if (c.by == By::AnotherScript) killer.Invoke("kill", 0.75f, destroy);
        if (c.by == By::ItsOwnCall)
            s.Invoke("kill", 0.75f, [&] {
                ran.push_back("kill");
                destroy();
                // This asks for a call from inside the one that has just destroyed the script. It
                // would be due at 0.85, well within the same ten-second frame, so it must be
                // refused and not merely run late.
                s.Invoke("again", 0.1f, [&] { ran.push_back("again"); });
            });
        // The engine is stepped directly because world.advance splits time into shorter frames,
        // and then the calls would not all fall due in a single one.
        engine.step(10);  // one frame of ten seconds
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(updates, 0);
        EXPECT_EQ(engine.find("own"), nullptr);
        // More time passes to show that nothing was only put off to a later frame.
        world.advance(5);
        EXPECT_EQ(ran, c.ran);
        // The cases share one engine, so each clears away its own nodes. The parent is destroyed
        // here only if the case has not already done it. The short advance then gives the engine a
        // frame before the next case reuses the names.
        killer.node().Destroy();
        if (!c.parentGoes) parent.Destroy();
        world.advance(0.01);
    }
}

// A script's calls are asked for by the script itself or by other code holding only its
// live token; either way they are one set: found, cancelled and ended with the script alike,
// and calls due at one moment run in the order they were asked, whoever asked.
TEST_F(EngineTimedCalls, AScriptsCallsAreOneSetWhetherItOrItsTokenAsked) {
    enum class Then { Nothing, ScriptCancels, TokenCancels, ScriptCancelsAll, TokenCancelsAll, NodeGoes };
    struct Case {
        const char* what;
        Then then;
        std::vector<std::string> ran;
    };
    const std::vector<Case> cases = {
        {"left alone", Then::Nothing, {"s:tick", "t:tick", "s:other", "t:other"}},
        {"the script cancels by name", Then::ScriptCancels, {"s:other", "t:other"}},
        {"the token cancels by name", Then::TokenCancels, {"s:other", "t:other"}},
        {"the script cancels all", Then::ScriptCancelsAll, {}},
        {"the token cancels all", Then::TokenCancelsAll, {}},
        {"its node is destroyed", Then::NodeGoes, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Node& n = add("own");
        auto& s = n.addScript<Probe>();
        auto& bystander = add("bystander").addScript<Probe>();
        const std::weak_ptr<bool> token = s.liveToken();
        std::vector<std::string> ran;
        s.Invoke("tick", 1, [&] { ran.push_back("s:tick"); });
        engine.schedule(1, token, "tick", [&] { ran.push_back("t:tick"); });
        s.Invoke("other", 1, [&] { ran.push_back("s:other"); });
        engine.schedule(1, token, "other", [&] { ran.push_back("t:other"); });
        bystander.Invoke("tick", 2, [&] { ran.push_back("bystander"); });
        EXPECT_TRUE(s.IsInvoking("tick"));
        EXPECT_TRUE(engine.pending(token, "tick"));
        switch (c.then) {
            case Then::Nothing: break;
            case Then::ScriptCancels: s.CancelInvoke("tick"); break;
            case Then::TokenCancels: engine.cancel(token, "tick"); break;
            case Then::ScriptCancelsAll: s.CancelInvoke(); break;
            case Then::TokenCancelsAll: engine.cancelAll(token); break;
            case Then::NodeGoes: n.Destroy(); break;
        }
        if (c.then != Then::Nothing) {
            EXPECT_FALSE(engine.pending(token, "tick"));
            if (c.then != Then::NodeGoes) {
                EXPECT_FALSE(s.IsInvoking("tick"));
            }
        }
        world.advance(3);
        std::vector<std::string> expected = c.ran;
        expected.push_back("bystander");  // another script's call of the same name is its own
        EXPECT_EQ(ran, expected);
        EXPECT_FALSE(engine.pending(token, "tick"));
        if (c.then != Then::NodeGoes) n.Destroy();
        bystander.node().Destroy();
        world.advance(0.01);
    }
}

// The size is compared after the push, so the fourth step sees 4 < 4 and answers false. One second
// would have room for about twenty steps, so the count of four comes from the answer and not from
// the time running out.
TEST_F(EngineTimedCalls, RepeatStepsUntilItAnswersFalse) {
    auto& s = add("poll").addScript<Probe>();
    std::vector<double> at;
    // The due times must keep to multiples of the interval: 0.05, 0.10, 0.15, 0.20. If each step
    // were counted from the end of a frame, the error would grow with every step.
    s.Repeat(0.05f, [&] {
        at.push_back(engine.time());
        return at.size() < 4;
    });
    world.advance(1);
    ASSERT_EQ(at.size(), 4u);
    for (size_t i = 0; i < at.size(); ++i) EXPECT_NEAR(at[i], 0.05 * double(i + 1), 1e-6);
}

TEST_F(EngineTimedCalls, GameTimeFollowsTheTimeScale) {
    auto& s = add("n").addScript<Probe>();
    double ranAtWorld = -1;
    // Invoke counts in game time, while the callback notes real time, so the difference between
    // the two clocks becomes visible.
    s.Invoke("x", 1, [&] { ranAtWorld = engine.realTime(); });
    engine.setTimeScale(0);
    world.advance(30);  // stopped (the privacy notice does this): nothing driven by game time moves
    EXPECT_LT(ranAtWorld, 0);
    EXPECT_NEAR(engine.time(), 0, 1e-9);
    engine.setTimeScale(0.5f);
    // At half speed the one game second takes two real ones. The call runs at 30 + 2 = 32 on the
    // real clock, inside the 2.5 seconds given here.
    world.advance(2.5);
    EXPECT_NEAR(ranAtWorld, 32.0, 1e-3);
}

using EngineScripts = Fixture;

// A script on a hidden node is attached but gets neither Start nor Update. Showing the node calls
// OnEnable at once, while Start waits for the next frame and comes ahead of the first Update.
TEST_F(EngineScripts, StartComesBeforeTheFirstUpdateAndOnlyWhileShown) {
    Node& hidden = add("hidden");
    hidden.SetActive(false);
    auto& s = hidden.addScript<Probe>(true);
    int updatesAtStart = -1;
    // This notes how many updates had run when Start was called. It stays -1 if Start never runs
    // and must be 0 if the order is right.
    s.onStart = [&] { updatesAtStart = s.updates; };
    world.advance(1);
    EXPECT_EQ(s.starts, 0);
    EXPECT_EQ(s.updates, 0);
    hidden.SetActive(true);
    // The count is exactly 1, so attaching the script to a hidden node did not call OnEnable.
    EXPECT_EQ(s.enables, 1);
    world.advance(1);
    EXPECT_EQ(s.starts, 1);
    EXPECT_EQ(updatesAtStart, 0);
    EXPECT_GT(s.updates, 0);
    int before = s.updates;
    hidden.SetActive(false);
    EXPECT_EQ(s.disables, 1);
    world.advance(1);
    EXPECT_EQ(s.updates, before);
}

TEST_F(EngineScripts, SwitchingAParentReachesOnlyTheChildrenShownThemselves) {
    // A hidden dialog inside a panel must not hear the panel open or close: it was not shown
    // before and is not shown after, and its OnEnable would start what only showing it should.
    Node& panel = add("panel");
    Node& shown = add("shown", &panel);
    Node& shownInside = add("shownInside", &shown);
    Node& hidden = add("hidden", &panel);
    hidden.SetActive(false);
    Node& insideHidden = add("insideHidden", &hidden);
    struct Row {
        const char* name;
        Probe& probe;
        // Expected calls while the panel goes off and on once. A node hears the change only if it
        // and everything between it and the panel are switched on.
        int enables, disables;  // after the panel went off and on again
    };
    const std::vector<Row> rows = {
        {"panel", panel.addScript<Probe>(), 1, 1},
        {"shown", shown.addScript<Probe>(), 1, 1},
        {"shownInside", shownInside.addScript<Probe>(), 1, 1},
        {"hidden", hidden.addScript<Probe>(), 0, 0},
        {"insideHidden", insideHidden.addScript<Probe>(), 0, 0},
    };
    // Attaching a script to a node already shown may call OnEnable by itself, so later counts are
    // compared with this starting point. The disables need none, because nothing has been switched
    // off since the scripts were attached.
    std::vector<int> attachEnables;
    for (auto& r : rows) attachEnables.push_back(r.probe.enables);
    panel.SetActive(false);
    panel.SetActive(true);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].probe.enables - attachEnables[i], rows[i].enables) << rows[i].name;
        EXPECT_EQ(rows[i].probe.disables, rows[i].disables) << rows[i].name;
    }

    // Shown while its parent is off, it still is not on screen: it hears the parent come on.
    panel.SetActive(false);
    // Row 3 is the hidden node and row 4 the node inside it, so these indexes depend on the order
    // of the table above.
    Probe& h = rows[3].probe;
    const int before = h.enables;
    hidden.SetActive(true);
    EXPECT_EQ(h.enables, before);
    panel.SetActive(true);
    EXPECT_EQ(h.enables, before + 1);
    // The node inside was switched on all along, so it comes on screen together with its parent
    // and hears it exactly once.
    EXPECT_EQ(rows[4].probe.enables - attachEnables[4], 1);
}

TEST_F(EngineScripts, PerFrameScriptsRunInExactlyTheFramesTheirNodeIsShown) {
    // Three levels, a per-frame script on each, and on the innermost node a first script whose
    // OnEnable may hide its own node again: after each change every script runs in the next
    // frame exactly when its node is shown.
    Node& outer = add("outer");
    Node& middle = add("middle", &outer);
    Node& own = add("own", &middle);
    class HidesOnEnable : public Probe {
    public:
        HidesOnEnable() : Probe(true) {}
        bool hide = false;
        void OnEnable() override {
            Probe::OnEnable();
            if (hide) node().SetActive(false);
        }
    };
    auto& hider = own.addScript<HidesOnEnable>();
    struct Watched {
        Node& node;
        Probe& probe;
    };
    const std::vector<Watched> watched = {{outer, outer.addScript<Probe>(true)},
                                          {middle, middle.addScript<Probe>(true)},
                                          {own, hider},
                                          {own, own.addScript<Probe>(true)}};
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Change> changes = {
        {"all shown", [] {}},
        {"middle hidden", [&] { middle.SetActive(false); }},
        {"own hidden under the hidden middle", [&] { own.SetActive(false); }},
        {"middle shown, own still hidden", [&] { middle.SetActive(true); }},
        {"own shown", [&] { own.SetActive(true); }},
        {"outer hidden", [&] { outer.SetActive(false); }},
        {"outer shown", [&] { outer.SetActive(true); }},
        {"own hides itself as it is shown", [&] {
             own.SetActive(false);
             hider.hide = true;
             own.SetActive(true);
         }},
        {"own shown for good", [&] {
             hider.hide = false;
             own.SetActive(true);
         }},
        {"middle hidden and shown again before the frame", [&] {
             middle.SetActive(false);
             middle.SetActive(true);
         }},
    };
    world.advance(0.1);  // every script has started
    for (const auto& c : changes) {
        c.apply();
        std::vector<int> before;
        for (auto& w : watched) before.push_back(w.probe.updates);
        world.advance(0.1);
        for (size_t i = 0; i < watched.size(); ++i) {
            EXPECT_EQ(watched[i].probe.updates > before[i], watched[i].node.activeInHierarchy()) << c.what << ", script " << i;
        }
    }
    EXPECT_GT(watched[0].probe.updates, 0);
}

TEST_F(EngineScripts, ADestroyedScriptIsNeverUpdatedAgainWhileTheOthersGoOn) {
    // The per-frame list drops the dead only at a frame's end: whichever way a script dies,
    // it must not run once more, and nobody else may miss a frame for it.
    struct Case {
        const char* how;
        // Gets the victim's node, its parent and the node of a script that runs before it.
        std::function<void(Node& victim, Node& parent, Probe& earlier)> kill;
        bool parentGoes = false;
        int runsAfter = 0;  // frames the victim still runs once killed: only the one it kills itself in
    };
    const std::vector<Case> cases = {
        {"destroyed between frames", [](Node& v, Node&, Probe&) { v.Destroy(); }},
        {"its parent destroyed between frames", [](Node&, Node& p, Probe&) { p.Destroy(); }, true},
        {"destroyed by a script earlier in the same frame", [](Node& v, Node&, Probe& e) {
             e.onUpdate = [&v, fired = false](float) mutable {
                 if (!fired) v.Destroy();
                 fired = true;
             };
         }},
        {"destroyed by its own frame", [](Node& v, Node&, Probe&) {
             Probe* own = v.getScript<Probe>();
             own->onUpdate = [count = own->onUpdate, &v](float dt) {
                 count(dt);
                 v.Destroy();
             };
         },
         false, 1},
        {"destroyed while a new per-frame script comes", [](Node& v, Node&, Probe& e) {
             v.Destroy();
             e.node().addChild("late").addScript<Probe>(true);
         }},
    };
    for (const auto& c : cases) {
        Node& earlierNode = add("earlier");
        auto& earlier = earlierNode.addScript<Probe>(true);
        Node& parent = add("parent");
        Node& victim = add("victim", &parent);
        int victimUpdates = 0;
        victim.addScript<Probe>(true).onUpdate = [&victimUpdates](float) { ++victimUpdates; };
        Node& survivorNode = add("survivor");
        auto& survivor = survivorNode.addScript<Probe>(true);
        world.advance(0.1);
        ASSERT_GT(victimUpdates, 0) << c.how;
        c.kill(victim, parent, earlier);
        const int survivorBefore = survivor.updates;
        const int atKill = victimUpdates;
        world.advance(0.05);
        EXPECT_EQ(victimUpdates, atKill + c.runsAfter) << c.how;
        const int afterKill = victimUpdates;
        for (int i = 0; i < 3; ++i) {
            const int before = survivor.updates;
            world.advance(0.1);
            EXPECT_GT(survivor.updates, before) << c.how << ", round " << i;
        }
        EXPECT_GT(survivor.updates, survivorBefore) << c.how;
        EXPECT_EQ(victimUpdates, afterKill) << c.how;
        earlierNode.Destroy();
        survivorNode.Destroy();
        if (!c.parentGoes) parent.Destroy();
        world.advance(0.05);
    }
}

TEST_F(EngineScripts, AWaitingScriptStartsOnTheFrameAfterWhateverShowsItsNode) {
    // The script sits two levels under a hidden node; whichever of its hidden ancestors is
    // shown last lets it start, and a node shown and hidden again before a frame lets it wait on.
    struct Case {
        const char* name;
        bool hideOuter, hideMiddle, hideOwn;  // hidden at first
        std::vector<int> showOrder;            // 0 outer, 1 middle, 2 own; negative: hide again
        int startsAfter;
    };
    const std::vector<Case> cases = {
        {"its own node", false, false, true, {2}, 1},
        {"its parent", false, true, false, {1}, 1},
        {"its grandparent", true, false, false, {0}, 1},
        {"all three, outermost last", true, true, true, {2, 1, 0}, 1},
        {"all three, one left hidden", true, true, true, {2, 0}, 0},
        {"shown and hidden again before the frame", true, false, false, {0, -1}, 0},
    };
    for (const auto& c : cases) {
        Node& outer = add(std::string("outer ") + c.name);
        Node& middle = add("middle", &outer);
        Node& own = add("own", &middle);
        Node* levels[] = {&outer, &middle, &own};
        outer.SetActive(!c.hideOuter);
        middle.SetActive(!c.hideMiddle);
        own.SetActive(!c.hideOwn);
        auto& probe = own.addScript<Probe>(true);
        world.advance(0.5);
        // Other nodes come and go meanwhile; none of them is the script's.
        add("elsewhere").SetActive(false);
        add("elsewhere2");
        world.advance(0.5);
        EXPECT_EQ(probe.starts, 0) << c.name;
        for (int k : c.showOrder) {
            if (k >= 0)
                levels[k]->SetActive(true);
            else
                levels[-k - 1]->SetActive(false);
        }
        EXPECT_EQ(probe.starts, 0) << c.name << ": Start waits for the frame";
        world.advance(0.5);
        EXPECT_EQ(probe.starts, c.startsAfter) << c.name;
        EXPECT_EQ(probe.updates > 0, c.startsAfter > 0) << c.name;
        outer.Destroy();
        world.advance(0.1);
    }
}

// The plain answer to "is a shown node marked modal drawn after this one": a walk of the whole
// tree in draw order, against which the engine's kept cover is checked.
bool CoveredByWalk(const Node& n) {
    const Node* top = &n;
    while (top->parent()) top = top->parent();
    bool passed = false, covered = false;
    std::function<void(const Node&)> walk = [&](const Node& m) {
        if (covered || !m.activeSelf() || m.destroyed()) return;
        if (&m == &n)
            passed = true;
        else if (passed && m.tags.count("modal"))
            covered = true;
        for (auto& c : m.children()) walk(*c);
    };
    walk(*top);
    return covered;
}

TEST_F(EngineScripts, ShownStateAndModalCoverFollowEveryChangeOfTheTree) {
    // Whether a node is shown and whether a modal backdrop drawn after it covers it are kept
    // or looked up the short way; after each random change of a tree (show, hide, destroy,
    // add, tag) both must agree with the plain walks over the whole tree.
    auto shownByWalk = [](const Node& n) {
        for (const Node* p = &n; p; p = p->parent())
            if (!p->activeSelf() || p->destroyed()) return false;
        return true;
    };
    // What a random tree seldom makes: the parent of a destroyed node hidden and shown again
    // before the frame frees it.
    {
        Node& panel = add("panel");
        Node& gone = add("gone", &panel);
        Node& inside = add("inside", &gone);
        gone.Destroy();
        panel.SetActive(false);
        panel.SetActive(true);
        EXPECT_TRUE(panel.activeInHierarchy());
        EXPECT_FALSE(gone.activeInHierarchy());
        EXPECT_FALSE(inside.activeInHierarchy());
        panel.Destroy();
        world.advance(0.01);
    }
    Random random(2024);
    std::vector<Node*> nodes = {&engine.root()};
    std::function<void(Node&)> collect = [&](Node& n) {
        nodes.push_back(&n);
        for (auto& c : n.children()) collect(*c);
    };
    for (int step = 0; step < 3000; ++step) {
        Node& n = *nodes[size_t(random.range(0, int32_t(nodes.size())))];
        switch (random.range(0, 7)) {
            case 0:
            case 1:
                if (nodes.size() < 60) nodes.push_back(&n.addChild("n" + std::to_string(step)));
                break;
            case 2:
            case 5:
                if (&n != &engine.root()) n.SetActive(!n.activeSelf());
                break;
            case 3:
                if (n.tags.count("modal"))
                    n.tags.erase("modal");
                else
                    n.tags["modal"] = "1";
                break;
            case 4:
                // Destroyed nodes stay in the tree until the frame ends, and their parents
                // may still be hidden and shown meanwhile.
                if (&n != &engine.root() && random.range(0, 2) == 0) n.Destroy();
                break;
            default:
                world.advance(0.01);  // destroyed nodes leave at the frame's end: list what is left
                nodes.clear();
                collect(engine.root());
                break;
        }
        for (Node* m : nodes) {
            ASSERT_EQ(m->activeInHierarchy(), shownByWalk(*m)) << "step " << step << ", node " << m->name();
            ASSERT_EQ(m->underModal(), CoveredByWalk(*m)) << "step " << step << ", node " << m->name();
        }
    }
}

TEST_F(EngineScripts, ModalCoverFollowsEveryWayOfMarkingAndReorderingNodes) {
    // The engine keeps its own list of the nodes marked "modal": each way of changing a mark,
    // and each change of draw order, must reach the cover just as a walk over the tree sees it.
    Node& board = add("board");
    Node& pawn = add("pawn", &board);
    Node& square = add("square", &board);
    Node& dialog = add("dialog");
    Node& inside = add("inside", &dialog);
    const std::vector<Node*> all = {&board, &pawn, &square, &dialog, &inside};
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Change> changes = {
        {"marked by index", [&] { square.tags["modal"] = "1"; }},
        {"the marked square drawn first", [&] { pawn.bringToFront(); }},
        {"the mark taken by iterator", [&] { square.tags.erase(square.tags.find("modal")); }},
        {"marked by emplace", [&] { dialog.tags.emplace("modal", "1"); }},
        {"the dialog drawn first", [&] { board.bringToFront(); }},
        {"the marks cleared", [&] { dialog.tags.clear(); }},
        {"marked by a whole new set", [&] { inside.tags = {{"window", "1"}, {"modal", "1"}}; }},
        {"the marked node hidden", [&] { dialog.SetActive(false); }},
        {"shown again", [&] { dialog.SetActive(true); }},
        {"the dialog drawn last", [&] { dialog.bringToFront(); }},
        {"the mark taken by name", [&] { inside.tags.erase("modal"); }},
        {"a pawn marked under its board", [&] { pawn.tags["modal"] = "1"; }},
        {"other marks come and go", [&] {
             square.tags["focus"] = "1";
             square.tags.erase("focus");
         }},
    };
    for (const auto& c : changes) {
        c.apply();
        for (Node* n : all) EXPECT_EQ(n->underModal(), CoveredByWalk(*n)) << c.what << ", node " << n->name();
    }
    // A marked node freed with its scene is no longer looked at.
    Node& gone = add("gone");
    gone.tags["modal"] = "1";
    EXPECT_TRUE(board.underModal());
    gone.Destroy();
    world.advance(0.01);
    for (Node* n : all) EXPECT_EQ(n->underModal(), CoveredByWalk(*n)) << "after the freed node, " << n->name();
}

TEST_F(EngineScripts, FramesHandOnTheirTrueLength) {
    auto& s = add("clock").addScript<Probe>(true);
    double total = 0, longest = 0;
    s.onUpdate = [&](float dt) {
        total += dt;
        longest = std::max(longest, double(dt));
    };
    world.advance(0.001);  // the first frame starts the script
    // The time handed out by the starting frame is dropped, so the total covers only the twenty
    // seconds that follow.
    total = 0;
    world.advance(20);  // a turn clock's whole length, nothing moving: jumped in idle frames
    EXPECT_NEAR(total, 20, 1e-3);
    EXPECT_LE(longest, world.idleFrame + 1e-9);
    // Long idle frames must also mean few of them. Twenty seconds need about 20 / idleFrame
    // updates, and the 5 extra allow for the starting frame and uneven ends.
    EXPECT_LT(s.updates, 20 / world.idleFrame + 5);

    Node& pawn = add("pawn");
    // A running tween counts as movement, so it keeps the world on short frames for the second
    // that is measured. The total must still come to 1, however finely the time is cut.
    engine.tween(pawn, {0, 0}, {10, 0}, 1.0f, 0, nullptr);
    longest = 0;
    total = 0;
    world.advance(1);
    EXPECT_NEAR(total, 1, 1e-3);
    EXPECT_LE(longest, world.movingFrame + 1e-6);  // something moves: short frames
}

TEST_F(EngineScripts, RunUntilStopsWhenDoneOrAtTheLimit) {
    auto& s = add("n").addScript<Probe>();
    bool flag = false;
    s.Invoke("set", 2, [&] { flag = true; });
    EXPECT_TRUE(world.runUntil([&] { return flag; }, 5));
    // The condition turns true at 2, and the run ends there instead of using up its limit of 5.
    EXPECT_NEAR(world.time(), 2, 1e-6);
    EXPECT_TRUE(world.runUntil([&] { return true; }, 0));  // already done: no time passes
    EXPECT_NEAR(world.time(), 2, 1e-6);
    // The limit counts from the moment of the call and not from the start of the world: 2 + 3.5 =
    // 5.5.
    EXPECT_FALSE(world.runUntil([] { return false; }, 3.5));
    EXPECT_NEAR(world.time(), 5.5, 1e-6);
}

using EngineScenes = Fixture;

// The first scene builds one node marked to be kept and one that is not, each with a script that
// counts its own destruction. Loading the second scene must then end the one and spare the other.
TEST_F(EngineScenes, LoadingDestroysEverythingButTheKeptNodes) {
    // The kept node outlives this test body (the device ends with the fixture), so the counts must too.
    auto menuDestroyed = std::make_shared<int>(0), keptDestroyed = std::make_shared<int>(0);
    int built = 0;
    engine.registerScene("LoginSplash", [&, menuDestroyed, keptDestroyed](Engine&, Node& root) {
        ++built;
        Node& kept = root.addChild("BackendGameManager");
        // The mark is set on a direct child of the root, so the node passes whole, with its
        // script, into the next scene.
        kept.keepAcrossLoads = true;
        kept.addScript<Probe>().onDestroy = [keptDestroyed] { ++*keptDestroyed; };
        Node& canvas = root.addChild("LoginCanvas");
        // The script sits one level below the canvas, so its count shows that clearing a scene
        // reaches down through the nodes and calls OnDestroy exactly once.
        canvas.addChild("child").addScript<Probe>().onDestroy = [menuDestroyed] { ++*menuDestroyed; };
    });
    engine.registerScene("MenuScene", [&](Engine&, Node& root) { root.addChild("MenuCanvas"); });
    // Outside a frame a load takes effect before LoadScene returns, so the checks can follow
    // without advancing the world.
    engine.LoadScene("LoginSplash");
    EXPECT_EQ(engine.sceneName(), "LoginSplash");
    ASSERT_NE(engine.find("child"), nullptr);

    engine.LoadScene("MenuScene");
    EXPECT_EQ(engine.sceneName(), "MenuScene");
    EXPECT_EQ(engine.find("LoginCanvas"), nullptr);
    EXPECT_EQ(engine.find("child"), nullptr);
    EXPECT_NE(engine.find("MenuCanvas"), nullptr);
    EXPECT_NE(engine.find("BackendGameManager"), nullptr);
    EXPECT_EQ(*menuDestroyed, 1);
    EXPECT_EQ(*keptDestroyed, 0);

    engine.LoadScene("NoSuchScene");  // a wrong name leaves the scene as it is
    EXPECT_EQ(engine.sceneName(), "MenuScene");
    EXPECT_TRUE(engine.logged("Scene not found: NoSuchScene"));
    EXPECT_NE(engine.find("MenuCanvas"), nullptr);
    // The builder of the first scene ran only for its own load. Neither the second load nor the
    // failed one went back to it.
    EXPECT_EQ(built, 1);
}

// Whoever holds a node or script between frames may trust it is still there while the
// engine's count of frees stands still: it moves with every node freed, and only then.
TEST_F(EngineScenes, TheCountOfFreesMovesExactlyWhenNodesAreFreed) {
    engine.registerScene("empty", [](Engine&, Node& root) { root.addChild("thing"); });
    Node& kept = add("kept");
    kept.keepAcrossLoads = true;
    struct Step {
        const char* what;
        std::function<void()> apply;
        bool frees;
    };
    const std::vector<Step> steps = {
        {"a node added", [&] { add("a").addScript<Probe>(true); }, false},
        {"a node hidden and shown", [&] {
             engine.find("a")->SetActive(false);
             engine.find("a")->SetActive(true);
         }, false},
        {"a destroy asked for, before the frame ends", [&] { engine.find("a")->Destroy(); }, false},
        {"the frame that frees it", [&] { world.advance(0.01); }, true},
        {"frames with nothing freed", [&] { world.advance(0.5); }, false},
        {"a load with only the kept node there", [&] { engine.LoadScene("empty"); }, false},
        {"a load with a node of the scene there", [&] {
             add("b");
             engine.LoadScene("empty");
         }, true},
        {"another load frees the scene's node", [&] { engine.LoadScene("empty"); }, true},
    };
    for (const auto& st : steps) {
        const uint64_t before = engine.nodesFreed();
        st.apply();
        EXPECT_EQ(engine.nodesFreed() != before, st.frees) << st.what;
    }
    EXPECT_FALSE(kept.destroyed());
}

TEST_F(EngineScenes, ALoadAskedForInsideAFrameWaitsForTheFrameToEnd) {
    engine.registerScene("A", [&](Engine&, Node& root) { root.addChild("a"); });
    engine.registerScene("B", [&](Engine&, Node& root) { root.addChild("b"); });
    engine.LoadScene("A");
    Node* a = engine.find("a");
    auto& s = a->addScript<Probe>();
    bool stillThere = false;
    // This closure belongs to a script on node a, which the load is going to destroy. Loading at
    // once would take the node away beneath the code still running on it, so the request has to
    // wait.
    s.Invoke("go", 1, [&] {
        engine.LoadScene("B");
        stillThere = engine.find("a") != nullptr;  // the caller's own node lives until the frame ends
    });
    world.advance(1.5);
    EXPECT_TRUE(stillThere);
    EXPECT_EQ(engine.find("a"), nullptr);
    EXPECT_NE(engine.find("b"), nullptr);
}

using EngineAnimation = Fixture;

// Speed shortens both times alike. At speed 2 the event at 0.8 comes after 0.4 seconds and the
// clip of length 1.2 ends after 0.6. Times are measured from start because the engine's clock runs
// on between the cases.
TEST_F(EngineAnimation, ClipsCallTheirEventsAtTheirPointsAndEndAtTheirLength) {
    struct Case {
        float speed;
        double eventAt, endAt;
    };
    for (const Case c : {Case{1, 0.8, 1.2}, Case{2, 0.4, 0.6}}) {
        SCOPED_TRACE(c.speed);
        Node& dice = add("dice");
        double fired = -1;
        const double start = engine.time();
        // The event writes to fired, which lasts for one pass of the loop only. That is why the
        // node is destroyed before the pass ends.
        dice.addClip("Roll", Clip{1.2f, {{0.8f, [&] { fired = engine.time(); }}}});
        dice.play("Roll", c.speed);
        EXPECT_EQ(dice.playingClip(), "Roll");
        world.advance(c.eventAt - 0.01);
        EXPECT_LT(fired, 0);
        // An empty name from playingClip means that no clip is running, so this waits for the end.
        // The limit of 5 keeps a clip that never ends from hanging the test.
        world.runUntil([&] { return dice.playingClip().empty(); }, 5);
        EXPECT_NEAR(fired - start, c.eventAt, 1e-5);
        // The event itself must hit its point closely. The end is only noticed when the world
        // looks at the condition between frames, hence the wider 0.05.
        EXPECT_NEAR(engine.time() - start, c.endAt, 0.05);
        dice.Destroy();
        world.advance(0.01);
    }
}

// The event sits at 1.0, the very end of the clip, and each interruption comes at 0.5. A clip that
// is cut short must not jump to its end and fire what it skipped.
TEST_F(EngineAnimation, AReplacedStoppedOrHiddenClipCallsNothingMore) {
    struct Case {
        const char* what;
        std::function<void(Node&)> interrupt;
    };
    const std::vector<Case> cases = {
        {"replaced", [](Node& n) { n.play("Other"); }},
        {"stopped", [](Node& n) { n.stopClip(); }},
        {"hidden", [](Node& n) { n.SetActive(false); }},
        {"parent hidden", [](Node& n) { n.parent()->SetActive(false); }},
        {"destroyed", [](Node& n) { n.Destroy(); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Node& holder = add("holder");
        Node& n = add("bubble", &holder);
        int ends = 0;
        n.addClip("Show", Clip{1.0f, {{1.0f, [&] { ++ends; }}}});
        n.addClip("Other", Clip{0.5f, {}});
        n.play("Show");
        world.advance(0.5);
        c.interrupt(n);
        // Two seconds are enough for the rest of "Show" and for all of "Other", which has no
        // events and so cannot add to the count.
        world.advance(2);
        EXPECT_EQ(ends, 0);
        // Destroying the holder takes the bubble along in the cases where it still exists, before
        // ends goes out of scope.
        holder.Destroy();
        world.advance(0.01);
    }
}

// A clip's events are the ones it had when it began, each once, in time order, however many
// it has; an event may play its own clip again, and the new play's events are its own.
TEST_F(EngineAnimation, AClipPlaysTheEventsItBeganWithOnceEach) {
    struct Case {
        const char* what;
        int events;
        bool replaceWhilePlaying;
    };
    for (const Case c : {Case{"one", 1, false}, Case{"several", 5, true}, Case{"more than a byte tells", 300, true}}) {
        SCOPED_TRACE(c.what);
        Node& n = add("clipped");
        std::vector<int> fired;
        std::vector<std::pair<float, std::function<void()>>> events;
        for (int i = 0; i < c.events; ++i)
            events.push_back({0.001f * float(i + 1), [&fired, i] { fired.push_back(i); }});
        n.addClip("Walk", Clip{1.0f, events});
        n.play("Walk");
        if (c.replaceWhilePlaying) n.addClip("Walk", Clip{1.0f, {{0.0005f, [&fired] { fired.push_back(-1); }}}});
        world.advance(1.5);
        ASSERT_EQ(int(fired.size()), c.events);
        for (int i = 0; i < c.events; ++i) EXPECT_EQ(fired[size_t(i)], i);
        n.Destroy();
        world.advance(0.01);
    }

    // Played again from its own event: the first play's later events are dropped, the new
    // play runs all of its own.
    Node& dice = add("dice");
    std::vector<std::string> ran;
    int plays = 0;
    dice.addClip("Roll", Clip{1.0f, {{0.25f, [&] {
                                          ran.push_back("first " + std::to_string(plays));
                                          if (plays++ == 0) dice.play("Roll");
                                      }},
                                     {0.5f, [&] { ran.push_back("second " + std::to_string(plays)); }}}});
    dice.play("Roll");
    world.advance(2);
    EXPECT_EQ(ran, (std::vector<std::string>{"first 0", "first 1", "second 2"}));
    EXPECT_EQ(dice.playingClip(), "");
}

TEST_F(EngineAnimation, TweensMoveInAStraightLineAndFinishAtTheirDuration) {
    Node& pawn = add("pawn");
    double doneAt = -1;
    // The duration comes before the delay in the arguments: the pawn waits 0.26, moves for 0.13
    // and is done at 0.39.
    engine.tween(pawn, {0, 0}, {100, -50}, 0.13f, 0.26f, [&] { doneAt = engine.time(); });
    // A tween counts as active while it is still waiting for its delay.
    EXPECT_EQ(engine.activeTweens(), 1);
    world.advance(0.2);
    EXPECT_EQ(pawn.position, (Vec2{0, 0}));  // waiting for its delay
    world.runUntil([&] { return doneAt >= 0; }, 2);
    EXPECT_NEAR(doneAt, 0.39, 1e-5);
    // The comparison is exact, so the last step must put the pawn on the target itself and not on
    // a rounded point near it. By then the tween is no longer counted as active.
    EXPECT_EQ(pawn.position, (Vec2{100, -50}));
    EXPECT_EQ(engine.activeTweens(), 0);

    // Half-way it stands half-way.
    engine.tween(pawn, {0, 0}, {100, 0}, 1.0f, 0, nullptr);
    world.advance(0.5);
    // The pawn covers 100 units in a second, so the margin of 4 stands for 0.04 seconds of
    // movement between frames.
    EXPECT_NEAR(pawn.position.x, 50, 4);
}

// Both tweens are stopped at 0.1 of their 0.25 seconds, one by request and one through the loss of
// its node. Neither may report an end it did not reach, and neither may linger in the active
// count.
TEST_F(EngineAnimation, AStoppedOrDestroyedTweenNeverCallsItsEnd) {
    Node& a = add("a");
    Node& b = add("b");
    int ends = 0;
    engine.tween(a, {0, 0}, {1, 1}, 0.25f, 0, [&] { ++ends; });
    engine.tween(b, {0, 0}, {1, 1}, 0.25f, 0, [&] { ++ends; });
    world.advance(0.1);
    engine.stopTweens(a);
    b.Destroy();
    world.advance(1);
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(engine.activeTweens(), 0);
}

// A tween's end is a timed call of the engine's own: at one instant it keeps its place among
// the other calls in the order each was asked for, and the slot it leaves serves the next
// call as an ordinary one.
TEST_F(EngineAnimation, ATweensEndKeepsItsTurnAmongCallsOfTheSameInstant) {
    Node& pawn = add("pawn");
    auto& s = pawn.addScript<Probe>();
    std::vector<std::string> ran;
    struct Ask {
        const char* what;
        bool tween;
        float at;
    };
    const std::vector<Ask> asks = {{"call-a", false, 0.5f}, {"tween-1", true, 0.5f}, {"call-b", false, 0.5f},
                                   {"tween-2", true, 0.5f}, {"early", false, 0.25f}, {"tween-late", true, 0.75f}};
    for (const Ask& a : asks) {
        const std::string what = a.what;
        if (a.tween)
            engine.tween(pawn, {0, 0}, {1, 0}, a.at, 0, [&ran, what] { ran.push_back(what); });
        else
            s.After(a.at, [&ran, what] { ran.push_back(what); });
    }
    world.advance(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"early", "call-a", "tween-1", "call-b", "tween-2", "tween-late"}));
    EXPECT_EQ(engine.activeTweens(), 0);

    // The freed slots now hold ordinary calls, which run as such; a tween asked for meanwhile
    // ends as its own.
    ran.clear();
    int plain = 0;
    for (int i = 0; i < 4; ++i) s.After(0.1f, [&plain] { ++plain; });
    engine.tween(pawn, {1, 0}, {2, 0}, 0.1f, 0, [&ran] { ran.push_back("again"); });
    world.advance(0.5);
    EXPECT_EQ(plain, 4);
    EXPECT_EQ(ran, (std::vector<std::string>{"again"}));
    EXPECT_EQ(pawn.position, (Vec2{2, 0}));
}

using EngineSounds = Fixture;

// Each clip is counted under its own name, however many share a length or a beginning;
// a stop or an empty name counts nothing.
TEST_F(EngineSounds, EachClipIsCountedApart) {
    for (const char* clip : {"roll", "step", "pawn", "roll", "", "step1", "roll", "stepA"}) engine.playSound(clip);
    engine.stopSound("roll");
    const std::vector<std::pair<std::string, int>> expected = {
        {"roll", 3}, {"step", 1}, {"pawn", 1}, {"step1", 1}, {"stepA", 1}, {"", 0}, {"rol", 0}, {"never", 0}};
    for (const auto& [clip, count] : expected) EXPECT_EQ(engine.soundCount(clip), count) << clip;
}

TEST(EngineDevices, EachDeviceAnswersItsOwnGameControllerInItsCallbacks) {
    World world;
    Device& a = world.addDevice(Engine::Options{.seed = 1, .preferencesPath = {}, .logPath = {}}, "a");
    Device& b = world.addDevice(Engine::Options{.seed = 2, .preferencesPath = {}, .logPath = {}}, "b");
    auto& sa = a.engine().root().addChild("x").addScript<Probe>();
    auto& sb = b.engine().root().addChild("x").addScript<Probe>();
    std::vector<std::string> seen;
    // Neither callback names its device. The engine has to make the owner current before it runs
    // the call, or both would write their name into the same record.
    sa.Invoke("t", 1, [&] {
        GameController::Instance().nameMy = "Ann";
        seen.push_back(Device::current()->name());
    });
    sb.Invoke("t", 1.5f, [&] {
        GameController::Instance().nameMy = "Bob";
        seen.push_back(Device::current()->name());
    });
    EXPECT_EQ(Device::current(), nullptr);
    // One world drives both devices on a common clock, so the calls at 1 and 1.5 arrive in that
    // order although they belong to different engines.
    world.advance(2);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    {
        Device::Scope scope(a);
        EXPECT_EQ(GameController::Instance().nameMy, "Ann");
        // The same record on every call: it is made once.
        EXPECT_EQ(&GameController::Instance(), &GameController::Instance());
        {
            // Scopes nest: the inner one switches to b, and its end brings back a rather than no
            // device at all. The last check, after both have ended, finds none.
            Device::Scope inner(b);
            EXPECT_EQ(GameController::Instance().nameMy, "Bob");
        }
        EXPECT_EQ(Device::current(), &a);
    }
    EXPECT_EQ(Device::current(), nullptr);
    // Each device draws its own numbers from its own seed.
    World again;
    Device& a2 = again.addDevice(Engine::Options{.seed = 1, .preferencesPath = {}, .logPath = {}}, "a");
    // Device a has already run for two seconds beside b, while a2 is fresh. Their first eight
    // draws still agree, so a sequence depends on its own seed and not on elapsed time or on a
    // neighbour.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a.engine().random().range(1, 7), a2.engine().random().range(1, 7));
}

TEST(EngineDevices, TapReachesOnlyShownInteractableButtons) {
    World world;
    Device& d = world.addDevice(Engine::Options{}, "phone");
    Node& root = d.engine().root();
    int taps = 0;
    Device* tappedOn = nullptr;
    // The node is returned by reference so that each line below can switch one thing off. The
    // handler counts its runs and notes which device was current.
    auto button = [&](Node& parent, const std::string& name) -> Node& {
        Node& n = parent.addChild(name);
        n.onClick([&] {
            ++taps;
            tappedOn = Device::current();
        });
        return n;
    };
    button(root, "ok");
    button(root, "hiddenSelf").SetActive(false);
    Node& panel = root.addChild("panel");
    // This button is switched on itself and only its panel is hidden, so a tap has to look at the
    // parents too.
    button(panel, "insideHidden");
    panel.SetActive(false);
    button(root, "inert").interactable = false;
    root.addChild("label");  // shown, but no button
    // No frame runs between this and the taps, so a destroyed button must stop answering at once,
    // not only when the engine next clears up.
    button(root, "gone").Destroy();

    struct Case {
        const char* name;
        bool taps;
    };
    const std::vector<Case> cases = {{"ok", true},     {"hiddenSelf", false}, {"insideHidden", false},
                                     {"inert", false}, {"label", false},      {"gone", false},
                                     {"absent", false}};
    for (auto& c : cases) {
        int before = taps;
        // The answer of tap and the count of the handler are checked separately, so tap can
        // neither claim a tap that did nothing nor deny one that worked.
        EXPECT_EQ(World::tap(d, c.name), c.taps) << c.name;
        EXPECT_EQ(taps - before, c.taps ? 1 : 0) << c.name;
    }
    EXPECT_EQ(tappedOn, &d);  // the handler runs as the device's own code
}

TEST(EngineDevices, PauseAndResumeReachEveryLiveScriptOnce) {
    struct Pausing : Script {
        // The list keeps order and repeats, so a doubled or missing notice shows as well as a
        // wrong one.
        std::vector<bool> told;
        void OnApplicationPause(bool paused) override { told.push_back(paused); }
    };
    World world;
    Device& d = world.addDevice(Engine::Options{.seed = 0, .preferencesPath = {}, .logPath = {}}, "phone");
    Node& hidden = d.engine().root().addChild("hidden");
    hidden.SetActive(false);
    auto& a = d.engine().root().addChild("a").addScript<Pausing>();
    auto& b = hidden.addChild("b").addScript<Pausing>();
    d.engine().setPaused(true);
    d.engine().setPaused(true);  // already in the background: nothing new
    // Only a change is passed on. Three calls of setPaused thus give two notices, true and then
    // false.
    d.engine().setPaused(false);
    EXPECT_EQ(a.told, (std::vector<bool>{true, false}));
    EXPECT_EQ(b.told, (std::vector<bool>{true, false}));  // hidden objects hear it too
    EXPECT_FALSE(d.engine().paused());
}

TEST(EngineDevices, LogLinesReadAsTheGameAlwaysWroteThem) {
    World world;
    Device& d = world.addDevice(Engine::Options{.seed = 0, .preferencesPath = {}, .logPath = {}}, "phone");
    // With no current device there is no log to write to, so the call must return quietly, and the
    // line must not turn up in the device's log later.
    Log("outside any device: dropped");
    {
        Device::Scope s(d);
        // The parts are joined with nothing between them, so the texts bring their own spaces. A
        // bool is written as True or False, where a C++ stream would print 1 or 0.
        Log("Active players: ", 3);
        Log("Received event: ", 172);
        Log("Ready ", true, " ", false);
    }
    EXPECT_EQ(d.engine().logLines(),
              (std::vector<std::string>{"Active players: 3", "Received event: 172", "Ready True False"}));
    // With logging off the same call, made inside a device's scope, must leave no line at all.
    World quiet;
    Device& q = quiet.addDevice(Engine::Options{.seed = 0, .preferencesPath = {}, .logPath = {}, .logging = false},
                                "quiet");
    Device::Scope s(q);
    Log("not built");
    EXPECT_TRUE(q.engine().logLines().empty());
}

TEST(EngineDevices, TheLocalClockCountsTicksSinceYearOne) {
    World world;
    Device& d = world.addDevice(Engine::Options{.seed = 0, .preferencesPath = {}, .logPath = {}}, "phone");
    const int64_t ticks = d.engine().localTicks();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The factor makes a tick a ten-millionth of a second. The large constant is the tick count at
    // the start of 1970, where time_t begins, and tm_gmtoff moves the result from UTC to local
    // time.
    const int64_t expected = 621355968000000000LL + (int64_t(now) + local.tm_gmtoff) * 10000000LL;
    // The two clocks are read one after the other, so a minute of difference is allowed. Doubles
    // of this size are 128 ticks apart, which is nothing against that margin.
    EXPECT_NEAR(double(ticks), double(expected), 60.0 * 1e7);
    // A test can put its own source in place of the system clock, and its value comes back
    // unchanged.
    d.engine().localTicksSource = [] { return int64_t(42); };
    EXPECT_EQ(d.engine().localTicks(), 42);
}

TEST(EngineDevicesDeathTest, GameCodeOutsideAnyDeviceStopsWithTheReason) {
    // EXPECT_DEATH runs the statement in a child process and looks for the text in what that
    // process writes to stderr, so the abort does not end the test run itself.
    EXPECT_DEATH(GameController::Instance(), "no current device");
}

TEST(EngineRandom, RangesHoldTheirBounds) {
    Random r(2024);
    // Seven places let a face serve as its own index; place 0 stays unused.
    std::vector<int> seen(7, 0);
    for (int i = 0; i < 6000; ++i) {
        // The upper bound is left out, so range(1, 7) gives the faces 1 to 6.
        int v = r.range(1, 7);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 6);
        ++seen[size_t(v)];
    }
    // An even spread gives 6000 / 6 = 1000 for each face, so 800 leaves ample room. The seed is
    // fixed, so the counts do not change from run to run.
    for (int v = 1; v <= 6; ++v) EXPECT_GT(seen[size_t(v)], 800) << v;  // every face comes up
    // A range that is empty or turned round has nothing to draw from and answers its lower bound.
    EXPECT_EQ(r.range(5, 5), 5);
    EXPECT_EQ(r.range(5, 2), 5);
    for (int i = 0; i < 1000; ++i) {
        // The distance between these bounds is larger than an int32_t can hold, so computing it in
        // that type would overflow. The upper bound is left out here as well, whereas rangef may
        // return its own.
        int32_t wide = r.range(INT32_MIN, INT32_MAX);
        ASSERT_LT(wide, INT32_MAX);
        float f = r.rangef(0.1f, 0.3f);
        ASSERT_GE(f, 0.1f);
        ASSERT_LE(f, 0.3f);
    }
}

// Taking the keyboard's focus mark skips maps that never had one: a way of marking that the
// skip missed would leave a stale focus ring drawn on a pawn or button.
TEST(NodeTags, TheFocusMarkIsTakenWhicheverWayItCame) {
    struct Case {
        const char* how;
        std::function<void(Tags&)> mark;
    };
    const std::vector<Case> cases = {
        {"emplace", [](Tags& t) { t.emplace("focus", "1"); }},
        {"indexing with a named key", [](Tags& t) {
             const std::string key = "focus";
             t[key] = "1";
         }},
        {"indexing with a moved key", [](Tags& t) { t[std::string("focus")] = "1"; }},
        {"a whole list", [](Tags& t) { t = {{"button", "1"}, {"focus", "1"}}; }},
        {"again after being taken", [](Tags& t) {
             t.emplace("focus", "1");
             t.eraseFocus();
             t["focus"] = "1";
         }},
        {"again after an erase through the map", [](Tags& t) {
             t["focus"] = "1";
             t.erase(t.find("focus"));
             t.emplace("focus", "1");
         }},
    };
    for (const auto& c : cases) {
        Tags t;
        t["symbol"] = "R";
        c.mark(t);
        ASSERT_EQ(t.count("focus"), 1u) << c.how;
        const size_t others = t.size() - 1;
        EXPECT_TRUE(t.eraseFocus()) << c.how;
        EXPECT_EQ(t.count("focus"), 0u) << c.how;
        EXPECT_EQ(t.size(), others) << c.how << ": only the focus mark goes";
        EXPECT_FALSE(t.eraseFocus()) << c.how << ": taken once";
    }
    Tags never;
    never["joint"] = "1";
    EXPECT_FALSE(never.eraseFocus());
    EXPECT_EQ(never.count("joint"), 1u);
}

}  // namespace
}  // namespace ludo
