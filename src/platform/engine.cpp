#include "platform/engine.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <set>

#include "platform/device.hpp"
#include "platform/same_text.hpp"

namespace ludo {
namespace {
// The standard heap functions keep the greatest element in front, so the comparison is turned
// round to bring the earliest call there. Calls due at the same moment run in the order they were
// scheduled, by seq.
bool later(const auto& a, const auto& b) { return a.due != b.due ? a.due > b.due : a.seq > b.seq; }
const std::shared_ptr<bool>& engineToken() {
    static const std::shared_ptr<bool> t = std::make_shared<bool>(true);
    return t;
}
}  // namespace

// The initializers after options_ read the member, not the parameter, which has been moved from by
// then.
Engine::Engine(Device& device, Options options)
    : device_(device),
      options_(std::move(options)),
      root_(std::make_unique<Node>(*this, "root", nullptr)),
      random_(options_.seed),
      prefs_(options_.preferencesPath),
      credentials_(options_.credentialsPath) {
    if (!options_.logPath.empty()) logFile_ = std::fopen(options_.logPath.c_str(), "a");
}

Engine::~Engine() {
    std::string ignored;
    prefs_.Save(&ignored);
    // Scripts' OnDestroy may still reach the device; run it while everything is alive.
    Device::Scope scope(device_);
    root_->markDestroyed();
    // Each destroyNow takes its node out of the list, so always take the first one left.
    while (!root_->children_.empty()) destroyNow(*root_->children_.front());
    // Closed after the nodes are gone, since an OnDestroy may still log.
    if (logFile_) std::fclose(logFile_);
}

// ---------------------------------------------------------------- scheduling

// The heap orders small records; the calls themselves stay put in their slots, so
// keeping the order costs no moves of names and closures.
void Engine::schedule(double delay, std::weak_ptr<bool> owner, std::string name, std::function<void()> fn) {
    // A call whose owner is already gone still takes its place (and its frame), as it always
    // has; it simply never runs.
    const std::shared_ptr<bool> held = owner.lock();
    Timed& t = enqueue(delay);
    t.alive = held.get();
    t.owner = std::move(owner);
    t.name = std::move(name);
    t.fn = std::move(fn);
}

void Engine::schedule(double delay, const std::shared_ptr<bool>& owner, std::string name, std::function<void()> fn) {
    Timed& t = enqueue(delay);
    t.owner = owner;
    t.alive = owner.get();
    t.name = std::move(name);
    t.fn = std::move(fn);
}

void Engine::scheduleBound(double delay, const std::shared_ptr<bool>& owner, std::string_view name,
                           std::function<void()> fn) {
    if (!owner || !*owner) return schedule(delay, owner, std::string(name), std::move(fn));
    Timed& t = enqueue(delay);
    t.alive = owner.get();
    t.bound = true;
    t.name.assign(name);
    t.fn = std::move(fn);
}

// Takes an empty slot (every freed slot is left empty) and queues it; the caller fills it in
// place, so a call is never built elsewhere and moved in.
Engine::Timed& Engine::enqueue(double delay) {
    if (delay < 0) delay = 0;
    uint32_t slot;
    if (freeSlots_.empty()) {
        slot = uint32_t(slots_.size());
        slots_.emplace_back();
    } else {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    }
    heap_.push_back(Due{now_ + delay, seq_++, slot});
    std::push_heap(heap_.begin(), heap_.end(), [](auto& a, auto& b) { return later(a, b); });
    return slots_[slot];
}

// Releases the slot of each matching call inside the predicate, so its closure goes at once.
// Taking records out of the middle breaks the heap order, hence the rebuild; without a match the
// heap is left as it was.
void Engine::dropTimed(const std::function<bool(const Timed&)>& match) {
    auto n = std::remove_if(heap_.begin(), heap_.end(), [&](const Due& d) {
        if (!match(slots_[d.slot])) return false;
        slots_[d.slot] = Timed{};
        freeSlots_.push_back(d.slot);
        return true;
    });
    if (n == heap_.end()) return;
    heap_.erase(n, heap_.end());
    std::make_heap(heap_.begin(), heap_.end(), [](auto& a, auto& b) { return later(a, b); });
}

// A bound call's owner is alive as long as the call is queued, so its flag's address names
// it; any other call names its owner by the owner's shared count.
bool Engine::Timed::ownedBy(const bool* flag, const std::weak_ptr<bool>& other) const {
    if (bound) return flag && alive == flag;
    return !owner.owner_before(other) && !other.owner_before(owner);
}

void Engine::cancel(const std::weak_ptr<bool>& owner, const std::string& name) {
    const std::shared_ptr<bool> held = owner.lock();
    dropTimed([&](const Timed& t) { return t.name == name && t.ownedBy(held.get(), owner); });
}

void Engine::cancelAll(const std::weak_ptr<bool>& owner) {
    const std::shared_ptr<bool> held = owner.lock();
    dropTimed([&](const Timed& t) { return t.ownedBy(held.get(), owner); });
}

bool Engine::pending(const std::weak_ptr<bool>& owner, const std::string& name) const {
    const std::shared_ptr<bool> held = owner.lock();
    for (auto& d : heap_) {
        const Timed& t = slots_[d.slot];
        if (t.name == name && t.ownedBy(held.get(), owner)) return true;
    }
    return false;
}

// The answer is in game seconds: a caller that counts real seconds has to divide it by the time
// scale.
double Engine::nextDue() const {
    return heap_.empty() ? std::numeric_limits<double>::infinity() : heap_.front().due - now_;
}

// A tween still waiting out its delay counts as moving; a service without a busy function counts
// as idle.
bool Engine::moving() const {
    if (!tweens_.empty()) return true;
    for (auto& s : services_)
        if (s.busy && s.busy()) return true;
    return false;
}

void Engine::runDue(double until) {
    while (!heap_.empty() && heap_.front().due <= until) {
        std::pop_heap(heap_.begin(), heap_.end(), [](auto& a, auto& b) { return later(a, b); });
        const Due d = heap_.back();
        heap_.pop_back();
        // Only the call leaves its slot (the call may schedule others, which may move the
        // slots); the rest is emptied where it lies, for the slot's next call.
        Timed& slot = slots_[d.slot];
        const bool runs = slot.bound ? *slot.alive : (!slot.owner.expired() && *slot.alive);
        const uint64_t tweenEnd = slot.tweenEnd;
        std::function<void()> fn;
        if (tweenEnd) {
            slot.tweenEnd = 0;
        } else {
            fn = std::move(slot.fn);
            slot.fn = nullptr;
        }
        slot.owner.reset();
        slot.alive = nullptr;
        slot.bound = false;
        slot.name.clear();
        freeSlots_.push_back(d.slot);
        if (d.due > now_) now_ = d.due;
        if (!runs) continue;
        if (tweenEnd)
            endTween(tweenEnd);
        else
            fn();
    }
}

// ---------------------------------------------------------------- tweens

void Engine::tween(Node& node, Vec2 from, Vec2 to, float duration, float delay, std::function<void()> done) {
    uint64_t id = ++tweenIds_;
    // The end call is kept with the tween, and its timed call holds only the tween's id: a
    // pawn's walk is one tween per square, and none of them makes a closure to end it.
    tweens_.push_back(Tween{&node, from, to, now_ + delay, duration, id, std::move(done)});
    Timed& t = enqueue(double(delay) + duration);
    t.alive = engineToken().get();  // the engine's own flag, never cleared
    t.bound = true;
    t.tweenEnd = id;
}

void Engine::endTween(uint64_t id) {
    auto it = std::find_if(tweens_.begin(), tweens_.end(), [id](auto& t) { return t.id == id; });
    if (it == tweens_.end()) return;  // stopped
    Node* n = it->node;
    n->position = it->to;
    std::function<void()> done = std::move(it->done);
    tweens_.erase(it);
    if (done && !n->destroyed()) done();
}

// The node stays where the last frame put it and done is not called. The scheduled end remains in
// the heap and finds nothing when it comes due.
void Engine::stopTweens(Node& node) {
    std::erase_if(tweens_, [&](auto& t) { return t.node == &node; });
}

void Engine::applyTweens() {
    for (auto& t : tweens_) {
        if (now_ < t.start) continue;
        // A tween from 5.5 lasting 2 seconds is halfway at 6.5, where k is 0.5. Without a duration
        // it goes straight to the end, which also avoids dividing by zero.
        double k = t.duration > 0 ? (now_ - t.start) / t.duration : 1.0;
        if (k > 1) k = 1;
        t.node->position = t.from + (t.to - t.from) * float(k);
    }
}

// ---------------------------------------------------------------- frames

void Engine::registerScript(Script* script) {
    startQueue_.push_back(script);
    startCheckDue_ = true;
    if (script->wantsUpdate) updaters_.push_back(script);
}

void Engine::addService(std::function<void()> service, std::function<bool()> busy) {
    services_.push_back(Service{std::move(service), std::move(busy)});
}

void Engine::step(double realDt) {
    Device::Scope scope(device_);
    inFrame_ = true;
    realNow_ += realDt;
    double dt = realDt * timeScale_;
    double target = now_ + dt;
    for (size_t i = 0; i < services_.size(); ++i) services_[i].service();
    runDue(target);
    now_ = target;
    // Scripts of hidden nodes wait here for their first frame; whether one may start changes
    // only when a script is added or the node of a waiting one is shown, so other frames do
    // not look again.
    if (!startQueue_.empty() && startCheckDue_) {
        startCheckDue_ = false;
        // The lists are the engine's own, kept for their storage: this runs on many frames.
        std::vector<Script*>& queue = startBatch_;
        std::vector<Script*>& waiting = startWaiting_;
        queue.swap(startQueue_);
        waiting.clear();
        for (auto* s : queue) {
            if (!s->alive_) continue;
            if (!s->node_->activeInHierarchy()) {
                waiting.push_back(s);
                continue;
            }
            s->started_ = true;
            s->Start();
        }
        queue.clear();
        startQueue_.insert(startQueue_.begin(), waiting.begin(), waiting.end());
    }
    size_t n = updaters_.size();
    for (size_t i = 0; i < n; ++i) {
        Script* s = updaters_[i];
        if (s->alive_ && s->started_ && s->nodeShown_) s->Update(float(dt));
    }
    applyTweens();
    finishFrame();
    backPressed_ = false;
    closePressed_ = false;
    keys_.clear();
    ++frames_;
    inFrame_ = false;
}

void Engine::finishFrame() {
    if (!toDestroy_.empty()) {
        std::set<Node*> marked(toDestroy_.begin(), toDestroy_.end());
        auto list = std::move(toDestroy_);
        toDestroy_.clear();
        for (Node* n : list) {
            bool ancestorGoes = false;
            for (Node* p = n->parent_; p; p = p->parent_)
                if (marked.count(p)) ancestorGoes = true;
            if (!ancestorGoes) destroyNow(*n);
        }
    }
    if (deadUpdaters_) {
        deadUpdaters_ = false;
        std::erase_if(updaters_, [](Script* s) { return !s->alive_; });
    }
    if (!pendingScene_.empty()) {
        std::string name = std::move(pendingScene_);
        pendingScene_.clear();
        doLoadScene(name);
    }
}

void Engine::nodeDestroyed(Node& node) {
    for (auto& s : node.scripts_) {
        s->alive_ = false;
        std::erase(startQueue_, s.get());
        std::erase(updaters_, s.get());
    }
    for (auto& c : node.children_) nodeDestroyed(*c);
}

void Engine::destroyNow(Node& node) {
    // OnDestroy first, children before their parent, while the whole subtree still exists.
    std::function<void(Node&)> callDestroy = [&](Node& n) {
        for (auto& c : n.children_) callDestroy(*c);
        for (auto& s : n.scripts_) s->OnDestroy();
    };
    callDestroy(node);
    nodeDestroyed(node);
    stopTweens(node);
    std::function<void(Node&)> dropTweens = [&](Node& n) {
        for (auto& c : n.children_) {
            stopTweens(*c);
            dropTweens(*c);
        }
    };
    dropTweens(node);
    if (Node* p = node.parent_) {
        auto& sib = p->children_;
        auto it = std::find_if(sib.begin(), sib.end(), [&](auto& c) { return c.get() == &node; });
        if (it != sib.end()) {
            std::unique_ptr<Node> keep = std::move(*it);  // freed after it has left the list
            sib.erase(it);
            ++nodesFreed_;
        }
    }
}

const std::vector<Node*>& Engine::modalNodes() {
    const uint64_t edits = Tags::modalEdits();
    if (edits == modalEditsSeen_ && nodesFreed_ == nodesFreedSeen_) return modalNodes_;
    modalEditsSeen_ = edits;
    nodesFreedSeen_ = nodesFreed_;
    modalNodes_.clear();
    std::vector<Node*> todo{root_.get()};
    while (!todo.empty()) {
        Node* n = todo.back();
        todo.pop_back();
        if (!n->tags.empty() && n->tags.count("modal")) modalNodes_.push_back(n);
        for (auto& c : n->children_) todo.push_back(c.get());
    }
    return modalNodes_;
}

// ---------------------------------------------------------------- scenes

void Engine::registerScene(const std::string& name, SceneBuilder builder) { scenes_[name] = std::move(builder); }

void Engine::LoadScene(const std::string& name) {
    // Of several requests in one frame the last wins. An unknown name only shows when the load is
    // carried out: it is logged and the current scene stays.
    if (inFrame_)
        pendingScene_ = name;
    else
        doLoadScene(name);
}

void Engine::doLoadScene(const std::string& name) {
    Device::Scope scope(device_);
    auto it = scenes_.find(name);
    if (it == scenes_.end()) {
        log("Scene not found: " + name);
        return;
    }
    // Collected first, because destroyNow takes nodes out of the list being walked. All are marked
    // before the first is destroyed.
    std::vector<Node*> going;
    for (auto& c : root_->children_)
        if (!c->keepAcrossLoads) going.push_back(c.get());
    for (Node* n : going) n->markDestroyed();
    for (Node* n : going) destroyNow(*n);
    std::erase_if(toDestroy_, [&](Node* n) { return std::find(going.begin(), going.end(), n) != going.end(); });
    scene_ = name;
    it->second(*this, *root_);
}

// ---------------------------------------------------------------- device services

size_t Engine::soundTally(const std::string& clip) const {
    // A walk plays its step on every square: the clip found last is asked for first.
    if (lastTally_ < soundCounts_.size() && SameText(soundCounts_[lastTally_].clip, clip)) return lastTally_;
    for (size_t i = 0; i < soundCounts_.size(); ++i)
        if (SameText(soundCounts_[i].clip, clip)) return lastTally_ = i;
    return soundCounts_.size();
}

void Engine::playSound(const std::string& clip) {
    if (clip.empty()) return;
    if (const size_t i = soundTally(clip); i < soundCounts_.size())
        ++soundCounts_[i].count;
    else
        soundCounts_.push_back(SoundTally{clip, 1});
    if (!options_.soundList) return;
    sounds_.push_back(SoundEvent{clip, true});
    if (sounds_.size() > 4096) sounds_.erase(sounds_.begin(), sounds_.begin() + 2048);
}

void Engine::stopSound(const std::string& clip) {
    if (clip.empty() || !options_.soundList) return;
    sounds_.push_back(SoundEvent{clip, false});
}

int Engine::soundCount(const std::string& clip) const {
    const size_t i = soundTally(clip);
    return i < soundCounts_.size() ? soundCounts_[i].count : 0;
}

int64_t Engine::localTicks() const {
    if (localTicksSource) return localTicksSource();
    using namespace std::chrono;
    auto now = system_clock::now();
    time_t t = system_clock::to_time_t(now);
    struct tm local;
    localtime_r(&t, &local);
    int64_t micros = duration_cast<microseconds>(now.time_since_epoch()).count();
    constexpr int64_t kUnixEpochTicks = 621355968000000000LL;
    // Microseconds times ten are ticks. For a zone two hours ahead, tm_gmtoff is 7200 and adds
    // 72,000,000,000 ticks.
    return kUnixEpochTicks + (micros + int64_t(local.tm_gmtoff) * 1000000) * 10;
}

void Engine::setPaused(bool paused) {
    // Repeating the current state tells nobody, so scripts hear each change once.
    if (paused_ == paused) return;
    paused_ = paused;
    Device::Scope scope(device_);
    std::function<void(Node&)> tell = [&](Node& n) {
        for (auto& s : n.scripts_)
            if (s->alive_) s->OnApplicationPause(paused);
        for (auto& c : n.children_) tell(*c);
    };
    tell(*root_);
    // The realtime connection watches the app's pauses itself, as the service's own library would.
    if (device_.realtime) device_.realtime->onApplicationPause(paused);
}

// ---------------------------------------------------------------- log

void Engine::log(const std::string& line) {
    if (!options_.logging) return;
    if (options_.keepLog) logLines_.push_back(line);
    if (logFile_) {
        std::fputs(line.c_str(), logFile_);
        std::fputc('\n', logFile_);
    }
    if (options_.logToStderr) std::fprintf(stderr, "[%s] %s\n", device_.name().c_str(), line.c_str());
}

bool Engine::logged(const std::string& line) const { return countLogged(line) > 0; }

// Compares whole lines, and only those in memory: with keepLog off or after clearLog it finds
// none.
size_t Engine::countLogged(const std::string& line) const {
    return size_t(std::count(logLines_.begin(), logLines_.end(), line));
}

}  // namespace ludo
