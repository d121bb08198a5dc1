#pragma once
// A scene object: a named node in the device's tree. Scripts find nodes by name,
// show, hide, create and destroy them, and set what they show; the desktop renderer
// draws the tree and the headless engine only keeps it, so tests can read it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.hpp"

namespace ludo {

class Engine;
class Script;

// A named animation: a length, and calls at points of it (the end of the dice roll).
struct Clip {
    float length = 0;
    std::vector<std::pair<float, std::function<void()>>> events;
};

// A node's free-form marks: a map of names to values, which tells whenever a "modal" mark
// comes or goes (the one mark the engine itself looks for), so that the engine can keep
// the list of marked nodes instead of walking the tree for them at every tap.
class Tags : public std::map<std::string, std::string> {
    using Base = std::map<std::string, std::string>;

public:
    Tags() = default;
    Tags(const Tags&) = delete;
    Tags& operator=(const Tags&) = delete;
    Tags& operator=(std::initializer_list<value_type> list) {
        edited();
        mayHoldFocus_ = true;
        Base::operator=(list);
        return *this;
    }
    mapped_type& operator[](const key_type& key) {
        noteKey(key);
        return Base::operator[](key);
    }
    mapped_type& operator[](key_type&& key) {
        noteKey(key);
        return Base::operator[](std::move(key));
    }
    template <class K, class V>
    std::pair<iterator, bool> emplace(K&& key, V&& value) {
        noteKey(std::string_view(key));
        return Base::emplace(std::forward<K>(key), std::forward<V>(value));
    }
    size_type erase(const key_type& key) {
        noteKey(key);
        return Base::erase(key);
    }
    iterator erase(iterator it) {
        noteKey(it->first);
        return Base::erase(it);
    }
    iterator erase(const_iterator it) {
        noteKey(it->first);
        return Base::erase(it);
    }
    void clear() {
        edited();
        Base::clear();
    }
    // The other ways to change a map go through the ones above.
    template <class... A>
    void insert(A&&...) = delete;
    template <class... A>
    void try_emplace(A&&...) = delete;
    template <class... A>
    void insert_or_assign(A&&...) = delete;
    template <class... A>
    void emplace_hint(A&&...) = delete;
    template <class... A>
    void extract(A&&...) = delete;
    template <class... A>
    void merge(A&&...) = delete;
    void swap(Tags&) = delete;

    // Changes anywhere so far that may have added or taken a "modal" mark.
    static uint64_t modalEdits() { return modalEdits_.load(std::memory_order_relaxed); }

    // Takes the keyboard's "focus" mark, if any; whether there was one. The scenes take it from
    // many nodes every frame a focus may have moved, and most never had it: those are not searched.
    bool eraseFocus() {
        if (!mayHoldFocus_) return false;
        mayHoldFocus_ = false;
        return Base::erase(std::string(kFocus)) != 0;
    }

private:
    static constexpr std::string_view kFocus = "focus";
    void noteKey(std::string_view key) {
        if (key == "modal") edited();
        // Every way a mark comes passes here (or sets it itself), so a map without this flag
        // has no focus mark.
        if (key == kFocus) mayHoldFocus_ = true;
    }
    bool mayHoldFocus_ = false;
    static void edited() { modalEdits_.fetch_add(1, std::memory_order_relaxed); }
    static inline std::atomic<uint64_t> modalEdits_ = 0;
};

class Node {
    // First, together: what the walks over the tree (shown state, modal cover, finding by
    // name, destroying) read of every node they pass, so each node costs them one or two
    // cache lines rather than one per field.
    std::vector<std::unique_ptr<Node>> children_;
    Node* parent_;
    bool active_ = true;
    bool destroyed_ = false;
    bool shown_;  // activeInHierarchy(), kept up to date by SetActive and markDestroyed

public:
    // Whether a tap reaches the node (see click()). Beside the shown state, as the match asks
    // both of its sixteen pawns every frame to find the lit ones.
    bool interactable = true;
    // Free-form marks a scene may set for the renderer (e.g. "button").
    Tags tags;

    Node(Engine& engine, std::string name, Node* parent);
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // --- identity and tree
    const std::string& name() const { return name_; }
    Node* parent() const { return parent_; }
    Engine& engine() const { return engine_; }
    const std::vector<std::unique_ptr<Node>>& children() const { return children_; }
    Node& addChild(const std::string& name);
    // First descendant (depth first, this node included) with that name, active or not.
    Node* find(const std::string& name);
    Node* child(const std::string& name) const;  // direct children only
    // Moves the node last among its siblings, so it is drawn over them.
    void bringToFront();
    int siblingIndex() const;

    // --- visibility
    bool activeSelf() const { return active_; }
    // Shown itself, not destroyed, and so is every ancestor.
    bool activeInHierarchy() const { return shown_; }
    void SetActive(bool active);

    // --- look
    Vec2 position;             // centre, relative to the parent's centre, in canvas units (y down)
    Vec2 size{0, 0};           // width and height before scale
    Vec2 scale{1, 1};
    float rotation = 0;        // degrees, counter-clockwise
    Color color{255, 255, 255, 255};
    std::string picture;       // picture id; empty: a plain rectangle in `color` (transparent if alpha 0)
    std::string text;
    int fontSize = 28;
    Color textColor{255, 255, 255, 255};
    float fill = 1;            // radial fill from 0 to 1 (turn clocks)
    bool radialFill = false;
    Vec2 worldPosition() const;
    Vec2 worldScale() const;
    float worldRotation() const;

    // --- input (interactable is at the front)
    // A text field's text was changed by typing (see platform/text_field.hpp).
    std::function<void()> onTextChanged;
    void onClick(std::function<void()> handler) { clickHandlers_.push_back(std::move(handler)); }
    void clearClickHandlers() { clickHandlers_.clear(); }
    bool clickable() const { return !clickHandlers_.empty(); }
    // A tap as a player would make it: only on a shown, interactable button that no shown
    // modal layer covers. False if nothing happened.
    bool click();
    // Whether a shown node tagged "modal" (a dialog's backdrop) is drawn over this one, so that
    // taps and keys meant for it go nowhere. Its own dialog's content is drawn after the backdrop.
    bool underModal() const;

    // --- clips
    void addClip(const std::string& name, Clip clip) { clips_[name] = std::move(clip); }
    bool hasClip(const std::string& name) const { return clips_.count(name) != 0; }
    // Plays the clip from its start; a clip already running on the node is replaced.
    void play(const std::string& name, float speed = 1);
    void stopClip();
    const std::string& playingClip() const { return playing_; }
    float clipSpeed() const { return clipSpeed_; }

    // --- scripts
    template <class T, class... A>
    T& addScript(A&&... args);
    template <class T>
    T* getScript() const {
        for (auto& s : scripts_)
            if (auto* t = dynamic_cast<T*>(s.get())) return t;
        return nullptr;
    }
    template <class T>
    T* findScriptInChildren() {
        if (auto* t = getScript<T>()) return t;
        for (auto& c : children_)
            if (auto* t = c->findScriptInChildren<T>()) return t;
        return nullptr;
    }

    // --- lifetime
    bool keepAcrossLoads = false;
    // Destroyed at the end of the frame; its scripts' timed calls stop at once.
    void Destroy();
    bool destroyed() const { return destroyed_; }

private:
    friend class Engine;
    void attachScript(std::unique_ptr<Script> script);
    void notifyActive(bool nowActive);
    void markDestroyed();

    Engine& engine_;
    std::string name_;
    std::vector<std::unique_ptr<Script>> scripts_;
    std::vector<std::function<void()>> clickHandlers_;
    std::map<std::string, Clip> clips_;
    std::string playing_;
    std::vector<std::pair<float, std::function<void()>>> clipEvents_;  // the playing clip's, as it began
    static constexpr size_t kEventsPacked = 256;  // events told apart in the low byte of a play
    float clipSpeed_ = 1;
    uint64_t clipToken_ = 0;
    // Owns the node's clip calls; made by the first clip played, since most nodes never play one.
    std::shared_ptr<bool> token_;
};

}  // namespace ludo

#include "platform/script.hpp"

namespace ludo {
template <class T, class... A>
T& Node::addScript(A&&... args) {
    auto script = std::make_unique<T>(std::forward<A>(args)...);
    T& ref = *script;
    attachScript(std::move(script));
    return ref;
}
}  // namespace ludo
