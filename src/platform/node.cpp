#include "platform/node.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/device.hpp"
#include "platform/engine.hpp"

namespace ludo {

Node::Node(Engine& engine, std::string name, Node* parent)
    : parent_(parent), shown_(!parent || parent->shown_), engine_(engine), name_(std::move(name)) {}

// The children go after the node's own scripts and calls and before the rest of it, as they
// always have: the order the fields are declared in is chosen for the walks, not for this.
Node::~Node() {
    token_.reset();
    clips_.clear();
    clickHandlers_.clear();
    scripts_.clear();
    children_.clear();
}

Node& Node::addChild(const std::string& name) {
    children_.push_back(std::make_unique<Node>(engine_, name, this));
    return *children_.back();
}

Node* Node::find(const std::string& name) {
    // A destroyed node keeps its name until it is freed; skipping it lets a replacement made in
    // the same frame be found.
    if (name_ == name && !destroyed_) return this;
    for (auto& c : children_)
        if (auto* n = c->find(name)) return n;
    return nullptr;
}

Node* Node::child(const std::string& name) const {
    for (auto& c : children_)
        if (c->name_ == name && !c->destroyed_) return c.get();
    return nullptr;
}

void Node::bringToFront() {
    if (!parent_) return;
    auto& sib = parent_->children_;
    // Looked for from the end: a node brought to the front once (a pawn that walks) is near it.
    auto rit = std::find_if(sib.rbegin(), sib.rend(), [this](auto& p) { return p.get() == this; });
    if (rit == sib.rend() || rit == sib.rbegin()) return;
    auto it = std::prev(rit.base());
    std::rotate(it, it + 1, sib.end());
}

int Node::siblingIndex() const {
    if (!parent_) return 0;
    auto& sib = parent_->children_;
    for (size_t i = 0; i < sib.size(); ++i)
        if (sib[i].get() == this) return int(i);
    return -1;
}

void Node::SetActive(bool active) {
    if (active_ == active) return;
    bool was = shown_;
    active_ = active;
    bool now = active_ && !destroyed_ && (!parent_ || parent_->shown_);
    if (was != now) notifyActive(now);
}

// Called on every node whose shown state changes (a hidden child keeps its own, hidden either
// way), which is what keeps shown_ right without walking up the tree on each question.
void Node::notifyActive(bool nowActive) {
    shown_ = nowActive && !destroyed_;
    if (!nowActive) stopClip();
    for (auto& s : scripts_) {
        s->nodeShown_ = shown_;  // read again: an earlier script's OnEnable may have hidden it
        // A script that has not started waits for its node to be shown: now it may start.
        if (nowActive && !s->started_) engine_.startCheckDue_ = true;
        if (nowActive)
            s->OnEnable();
        else
            s->OnDisable();
    }
    for (auto& c : children_)
        if (c->active_) c->notifyActive(nowActive);
}

Vec2 Node::worldPosition() const {
    if (!parent_) return position;
    Vec2 p = parent_->worldPosition();
    Vec2 s = parent_->worldScale();
    float r = parent_->worldRotation() * float(M_PI / 180.0);
    float lx = position.x * s.x, ly = position.y * s.y;
    // y grows downwards on the canvas, so a counter-clockwise turn is negative in screen terms
    float c = std::cos(r), sn = std::sin(r);
    // With the parent at (100, 100), scale 2 and turned 90 degrees, a child at (10, 0) has lx 20
    // and lands at (100, 80), straight above.
    return {p.x + lx * c + ly * sn, p.y - lx * sn + ly * c};
}

Vec2 Node::worldScale() const {
    if (!parent_) return scale;
    Vec2 s = parent_->worldScale();
    return {s.x * scale.x, s.y * scale.y};
}

float Node::worldRotation() const { return parent_ ? parent_->worldRotation() + rotation : rotation; }

namespace {
// Whether `m` is drawn after `n`: draw order is depth first, parents before children, so
// `m` is after when it lies under `n`, or when, below the nearest node both lie under, its
// branch comes later among that node's children than the branch of `n`.
bool drawnAfter(const Node& m, const Node& n) {
    const Node* mBranch = nullptr;  // the child of `x` on the way down to `m`
    for (const Node* x = &m; x; mBranch = x, x = x->parent()) {
        const Node* nBranch = nullptr;  // the child of `x` on the way down to `n`, if `n` lies under `x`
        const Node* y = &n;
        for (; y && y != x; y = y->parent()) nBranch = y;
        if (!y) continue;
        if (x == &n) return true;    // `m` lies under `n`
        if (!mBranch) return false;  // `m` is `n` or holds it: drawn before
        for (auto& c : x->children()) {
            if (c.get() == nBranch) return true;
            if (c.get() == mBranch) return false;
        }
        return false;
    }
    return false;  // another tree
}
}  // namespace

bool Node::underModal() const {
    // A shown node marked "modal" drawn after this one covers it; a hidden node (or one under a
    // hidden parent) is drawn nowhere, so nothing covers it. The marked nodes are few and the
    // engine keeps them listed, so the tree is not walked for them.
    if (!activeInHierarchy()) return false;
    for (const Node* m : engine_.modalNodes())
        if (m != this && m->activeInHierarchy() && drawnAfter(*m, *this)) return true;
    return false;
}

bool Node::click() {
    if (!activeInHierarchy() || !interactable || clickHandlers_.empty()) return false;
    if (underModal()) return false;
    auto handlers = clickHandlers_;  // a handler may rebind the button
    // A tap comes between frames; what its handlers destroy or load waits until they have
    // returned, as it would inside a frame, so no handler runs on a freed scene.
    Engine& e = engine_;
    // A click made from inside a handler or a frame leaves the clean-up to whoever set the flag
    // first.
    const bool outermost = !e.inFrame_;
    e.inFrame_ = true;
    for (auto& h : handlers) h();
    if (outermost) {
        e.inFrame_ = false;
        e.finishFrame();  // may free this node: nothing of it is touched after here
    }
    return true;
}

void Node::play(const std::string& name, float speed) {
    auto it = clips_.find(name);
    if (it == clips_.end()) return;
    stopClip();
    playing_ = name;
    clipSpeed_ = speed <= 0 ? 1 : speed;
    uint64_t token = ++clipToken_;
    if (!token_) token_ = std::make_shared<bool>(!destroyed_);
    const Clip& clip = it->second;
    // The calls go by the node's own token, which nothing outside asks for by name: they
    // carry none, so a dice roll makes no names to throw away. The clip's events are copied
    // over the last played clip's, as they stand now (the clip may be replaced while it
    // plays); each call holds only the play and its event's place among them in one word,
    // small enough to be kept in the call itself. An event runs once a play: it is taken out
    // to run, so a clip played again from inside it writes over nothing that is running.
    clipEvents_ = clip.events;
    for (size_t i = 0; i < clipEvents_.size(); ++i) {
        auto run = [this, token, i] {
            if (token != clipToken_) return;
            const std::function<void()> call = std::move(clipEvents_[i].second);
            call();
        };
        if (i < kEventsPacked && token < (uint64_t(1) << 56)) {
            const uint64_t play = token << 8 | i;
            engine_.scheduleBound(clipEvents_[i].first / clipSpeed_, token_, {}, [this, play] {
                if ((play >> 8) != clipToken_) return;
                const std::function<void()> call = std::move(clipEvents_[play & 0xff].second);
                call();
            });
        } else {
            engine_.scheduleBound(clipEvents_[i].first / clipSpeed_, token_, {}, run);
        }
    }
    engine_.scheduleBound(clip.length / clipSpeed_, token_, {}, [this, token] {
        if (token == clipToken_) playing_.clear();
    });
}

void Node::stopClip() {
    if (playing_.empty()) return;
    ++clipToken_;
    playing_.clear();
}

void Node::attachScript(std::unique_ptr<Script> script) {
    script->node_ = this;
    script->engine_ = &engine_;
    script->nodeShown_ = shown_;
    Script* raw = script.get();
    scripts_.push_back(std::move(script));
    Device::Scope scope(engine_.device());
    engine_.registerScript(raw);
    raw->Awake();
    if (activeInHierarchy()) raw->OnEnable();
}

void Node::Destroy() {
    // Also true for a child whose ancestor was destroyed: it is not queued itself, as it goes with
    // the ancestor that owns it.
    if (destroyed_) return;
    markDestroyed();
    engine_.toDestroy_.push_back(this);
}

void Node::markDestroyed() {
    destroyed_ = true;
    shown_ = false;
    stopClip();
    if (token_) {
        *token_ = false;
        engine_.cancelAll(token_);
    }
    engine_.stopTweens(*this);
    if (!scripts_.empty()) engine_.deadUpdaters_ = true;
    for (auto& s : scripts_) {
        s->alive_ = false;
        s->nodeShown_ = false;
        *s->token_ = false;
        engine_.cancelAll(s->token_);
    }
    for (auto& c : children_) c->markDestroyed();
}

}  // namespace ludo
