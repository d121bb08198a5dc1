#pragma once
// The engine of one device: its clock, scene tree, timed calls, tweens, clips,
// sounds, preferences, random generator and log. One loop drives it; nothing in
// it is shared with another device.
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/credential_store.hpp"
#include "platform/node.hpp"
#include "platform/preferences.hpp"
#include "match/rules/random.hpp"

namespace ludo {

class Device;

// A sound the game plays; the desktop engine makes it audible, the headless one counts it.
struct SoundEvent {
    std::string clip;
    bool started = true;  // false: stopped
};

// Keys the game reads besides the back key (escape on the desktop).
enum class Key : uint8_t { Space, Enter, Tab, BackTab, Left, Right, Up, Down, Digit1, Digit2, Digit3, Digit4 };

class Engine {
public:
    struct Options {
        uint64_t seed = 0;
        std::string preferencesPath;  // empty: in memory
        std::string logPath;          // empty: no log file
        bool logToStderr = false;
        bool keepLog = true;          // keep lines in memory for tests
        bool logging = true;          // off: log lines are not even built
        std::string credentialsPath = {};  // the credential store's file (its key beside it); empty: in memory
        bool soundList = true;  // keep the list of sounds played for a speaker to follow; off: only counted
    };

    Engine(Device& device, Options options);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Device& device() const { return device_; }

    // --- time
    double time() const { return now_; }              // game seconds since start (scaled)
    double realTime() const { return realNow_; }
    float timeScale() const { return timeScale_; }
    void setTimeScale(float s) { timeScale_ = s < 0 ? 0 : s; }
    uint64_t frameCount() const { return frames_; }
    // Runs one frame of `realDt` seconds: due calls in time order, then Start and Update, then tweens.
    void step(double realDt);
    // Game seconds until the next timed call (infinity if none).
    double nextDue() const;
    // Something animates (tween, clip) or a service has work queued.
    bool moving() const;

    // --- scheduling (owner: a script's token; the call is dropped once the owner is gone)
    void schedule(double delay, std::weak_ptr<bool> owner, std::string name, std::function<void()> fn);
    void schedule(double delay, const std::shared_ptr<bool>& owner, std::string name, std::function<void()> fn);
    void cancel(const std::weak_ptr<bool>& owner, const std::string& name);
    void cancelAll(const std::weak_ptr<bool>& owner);
    bool pending(const std::weak_ptr<bool>& owner, const std::string& name) const;

    // --- tweens: a straight line at even speed, then `done`
    void tween(Node& node, Vec2 from, Vec2 to, float duration, float delay, std::function<void()> done);
    void stopTweens(Node& node);
    int activeTweens() const { return int(tweens_.size()); }

    // --- scenes
    using SceneBuilder = std::function<void(Engine&, Node& root)>;
    void registerScene(const std::string& name, SceneBuilder builder);
    // Replaces the scene at the end of the current frame (at once outside a frame).
    void LoadScene(const std::string& name);
    const std::string& sceneName() const { return scene_; }
    Node& root() { return *root_; }
    Node* find(const std::string& name) { return root_->find(name); }
    // How many times nodes (each with its subtree and scripts) have been freed so far: while
    // it stays the same, every node and script seen before is still there.
    uint64_t nodesFreed() const { return nodesFreed_; }
    // Scripts' Awake runs when they are attached; Start before their first frame.
    void registerScript(Script* script);

    // --- device services
    Random& random() { return random_; }
    PreferenceStore& prefs() { return prefs_; }
    CredentialStore& credentials() { return credentials_; }
    void playSound(const std::string& clip);
    void stopSound(const std::string& clip);
    const std::vector<SoundEvent>& sounds() const { return sounds_; }
    int soundCount(const std::string& clip) const;
    float masterVolume = 1;
    void vibrate() { ++vibrations_; }
    int vibrations() const { return vibrations_; }
    void openURL(const std::string& url) { openedUrls_.push_back(url); }
    const std::vector<std::string>& openedUrls() const { return openedUrls_; }
    void Quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }
    // The device's local wall clock in 100-nanosecond ticks since 0001-01-01; tests may fix it.
    int64_t localTicks() const;
    std::function<int64_t()> localTicksSource;
    bool internetReachable = true;
    // The shape of the screen the scene is shown on, in pixels; 0 x 0 (headless) counts as a
    // portrait phone. A scene may lay itself out for a landscape window.
    Vec2 screenSize{0, 0};
    bool landscape() const { return screenSize.x > screenSize.y; }
    bool keepScreenAwake = false;
    void setPaused(bool paused);  // the app went to or came back from the background
    // The back key (escape on the desktop) counts as pressed for the frame that follows.
    void pressBack() { backPressed_ = true; }
    bool backPressed() const { return backPressed_; }
    bool paused() const { return paused_; }
    // Other keys, likewise counting for the frame that follows, in the order they were pressed.
    void pressKey(Key key) { keys_.push_back(key); }
    const std::vector<Key>& keysPressed() const { return keys_; }
    // Closing the window. A scene that would lose something to it (a match under way) sets
    // askBeforeClosing and hears of the close as a press for the frame that follows.
    bool askBeforeClosing = false;
    void pressClose() { closePressed_ = true; }
    bool closePressed() const { return closePressed_; }

    // --- services serviced once per frame
    void addService(std::function<void()> service, std::function<bool()> busy);

    // --- log
    bool logging() const { return options_.logging; }
    void log(const std::string& line);
    const std::vector<std::string>& logLines() const { return logLines_; }
    bool logged(const std::string& line) const;
    size_t countLogged(const std::string& line) const;
    void clearLog() { logLines_.clear(); }

private:
    friend class Node;
    friend class Script;
    struct Timed {
        std::weak_ptr<bool> owner;  // empty for a call of a bound owner (see scheduleBound)
        // The owner's flag, read only while `owner` has not expired: a due call asks whether
        // it may run without taking a share of its owner, which costs atomic counts each time.
        const bool* alive = nullptr;
        bool bound = false;
        // A tween's end (its id), which the engine runs itself: no closure is made for it.
        uint64_t tweenEnd = 0;
        std::string name;
        std::function<void()> fn;
        bool ownedBy(const bool* flag, const std::weak_ptr<bool>& other) const;
    };
    // For the engine's own owners (scripts, nodes, the engine itself), which take every call
    // of theirs back (cancelAll) when they clear their flag, before they are freed: a call
    // holds only the flag, so scheduling and running it touch no shared counts. An owner
    // whose flag is already clear gets an ordinary call that never runs.
    // The name is written over the slot's last one, whose storage a long name then reuses.
    void scheduleBound(double delay, const std::shared_ptr<bool>& owner, std::string_view name, std::function<void()> fn);
    Timed& enqueue(double delay);
    struct Due {
        double due;
        uint64_t seq;
        uint32_t slot;
    };
    void dropTimed(const std::function<bool(const Timed&)>& match);
    struct Tween {
        Node* node;
        Vec2 from, to;
        double start, duration;
        uint64_t id;
        std::function<void()> done;
    };
    void endTween(uint64_t id);
    struct Service {
        std::function<void()> service;
        std::function<bool()> busy;
    };
    void runDue(double until);
    void applyTweens();
    void finishFrame();
    void destroyNow(Node& node);
    void nodeDestroyed(Node& node);
    void doLoadScene(const std::string& name);
    // The nodes of the tree marked "modal", found again only once a mark has come or gone or
    // a node has been freed since they were last found.
    const std::vector<Node*>& modalNodes();
    std::vector<Node*> modalNodes_;
    uint64_t modalEditsSeen_ = ~uint64_t(0);
    uint64_t nodesFreed_ = 0;
    uint64_t nodesFreedSeen_ = ~uint64_t(0);

    Device& device_;
    Options options_;
    std::unique_ptr<Node> root_;
    double now_ = 0;
    double realNow_ = 0;
    float timeScale_ = 1;
    uint64_t frames_ = 0;
    uint64_t seq_ = 0;
    std::vector<Due> heap_;
    std::vector<Timed> slots_;
    std::vector<uint32_t> freeSlots_;
    std::vector<Tween> tweens_;
    uint64_t tweenIds_ = 0;
    std::vector<Script*> startQueue_;
    std::vector<Script*> startBatch_, startWaiting_;  // the queue as a frame looks through it
    bool startCheckDue_ = false;  // a script was added or a node shown since the queue was last looked at
    std::vector<Script*> updaters_;
    // A script was marked destroyed where it stays among the updaters until the frame ends: only
    // then are they looked through for the dead, not at the end of every frame.
    bool deadUpdaters_ = false;
    std::vector<Node*> toDestroy_;
    std::map<std::string, SceneBuilder> scenes_;
    std::string scene_;
    std::string pendingScene_;
    bool inFrame_ = false;
    std::vector<Service> services_;
    Random random_;
    PreferenceStore prefs_;
    CredentialStore credentials_;
    std::vector<SoundEvent> sounds_;
    // A match plays a handful of different clips thousands of times: a short list looked
    // through by length first finds one sooner than hashing its name each time.
    struct SoundTally {
        std::string clip;
        int count;
    };
    std::vector<SoundTally> soundCounts_;
    size_t soundTally(const std::string& clip) const;  // where the clip is counted, or the list's size
    mutable size_t lastTally_ = 0;                     // where the last clip looked for was found
    int vibrations_ = 0;
    std::vector<std::string> openedUrls_;
    bool quitRequested_ = false;
    bool paused_ = false;
    bool backPressed_ = false;
    bool closePressed_ = false;
    std::vector<Key> keys_;
    std::vector<std::string> logLines_;
    std::FILE* logFile_ = nullptr;
};

}  // namespace ludo
