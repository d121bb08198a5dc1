#pragma once
// Behaviour attached to a node. The engine calls the entry points; named timed
// calls and step sequences belong to the script and never run after it is destroyed.
#include <functional>
#include <memory>
#include <string>

namespace ludo {

class Node;
class Engine;
class Device;

class Script {
public:
    virtual ~Script();

    virtual void Awake() {}                      // when attached
    virtual void Start() {}                      // before its first frame
    virtual void Update(float /*dt*/) {}         // every frame, if wantsUpdate
    virtual void OnEnable() {}                   // its node became shown
    virtual void OnDisable() {}                  // its node became hidden
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}

    Node& node() const { return *node_; }
    Engine& engine() const { return *engine_; }
    Device& device() const;
    bool alive() const { return alive_; }
    // Expires when the script is destroyed, so a late answer can tell it is gone.
    std::weak_ptr<bool> liveToken() const { return token_; }

    // A named call after `delay` seconds of game time; a second call of the same name adds another.
    void Invoke(const std::string& name, float delay, std::function<void()> fn);
    void CancelInvoke(const std::string& name);
    void CancelInvoke();  // all of this script's named calls
    bool IsInvoking(const std::string& name) const;
    // Calls `step` every `interval` seconds (the first after one interval) until it answers false.
    void Repeat(float interval, std::function<bool()> step);
    // An unnamed call after `delay` seconds.
    void After(float delay, std::function<void()> fn);

protected:
    // Scripts that need Update set this in their constructor.
    bool wantsUpdate = false;

private:
    friend class Node;
    friend class Engine;
    Node* node_ = nullptr;
    Engine* engine_ = nullptr;  // the node's, kept here since scripts ask for it all the time
    bool alive_ = true;
    bool started_ = false;
    // The node's activeInHierarchy(), kept by the node beside the script's own flags: the
    // engine asks it of every per-frame script each frame, and the node lies elsewhere.
    bool nodeShown_ = false;
    std::shared_ptr<bool> token_ = std::make_shared<bool>(true);
};

}  // namespace ludo
