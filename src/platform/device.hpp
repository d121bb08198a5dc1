#pragma once
// A device is one running copy of the game: its engine, its service clients and
// the game's own per-device record. Several devices may live in one process
// (tests, simulations, the bench); the one whose callbacks run is "current".
#include <functional>
#include <memory>
#include <string>

#include "platform/backend.hpp"
#include "platform/chat.hpp"
#include "platform/engine.hpp"
#include "platform/realtime.hpp"
#include "platform/social.hpp"

namespace ludo {

// The game's per-device state hangs here, so the platform need not know its type.
class DeviceRecord {
public:
    virtual ~DeviceRecord() = default;
};

class Device {
public:
    explicit Device(Engine::Options options, std::string name = "device");
    ~Device();

    Engine& engine() { return *engine_; }
    const std::string& name() const { return name_; }

    // The device whose code is running; null outside any device. Asked on nearly every call
    // of game code (GameController::Instance()), so it is answered in line.
    static Device* current() { return current_; }
    static Device& currentOrDie() {
        if (!current_) [[unlikely]]
            noCurrentDevice();
        return *current_;
    }

    class Scope {  // makes a device current for a block
    public:
        explicit Scope(Device& d) : previous_(current_) { current_ = &d; }
        ~Scope() { current_ = previous_; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    private:
        Device* previous_;
    };

    std::unique_ptr<DeviceRecord> record;

    // Service clients; any may be absent (a match against bots needs none).
    platform::RealtimeClient* realtime = nullptr;
    platform::BackendClient* backend = nullptr;
    platform::ChatClient* chat = nullptr;
    platform::SocialSdk* social = nullptr;
    // Clients the device owns, when it made them itself.
    std::unique_ptr<platform::RealtimeClient> ownedRealtime;
    std::unique_ptr<platform::BackendClient> ownedBackend;
    std::unique_ptr<platform::ChatClient> ownedChat;
    std::unique_ptr<platform::SocialSdk> ownedSocial;
    // Makes a fresh chat client: the game starts a new one for every chat connection, a
    // reconnection included. Unset, the game reconnects the one client in `chat`.
    std::function<std::unique_ptr<platform::ChatClient>()> makeChat;
    // Services the clients by polling them once per frame.
    void attachClients();

private:
    [[noreturn]] static void noCurrentDevice();
    static inline thread_local Device* current_ = nullptr;
    std::string name_;
    std::unique_ptr<Engine> engine_;
};

// Log helper: builds the line only when the current device logs at all.
template <class... Parts>
void Log(const Parts&... parts);

}  // namespace ludo

#include <sstream>
#include <type_traits>
namespace ludo {
namespace detail {
template <class T>
void logPart(std::ostringstream& out, const T& part) {
    if constexpr (std::is_same_v<T, bool>)
        out << (part ? "True" : "False");  // the log reads as the game always wrote it
    else
        out << part;
}
}  // namespace detail
template <class... Parts>
void Log(const Parts&... parts) {
    Device* d = Device::current();
    if (!d || !d->engine().logging()) return;
    std::ostringstream out;
    (detail::logPart(out, parts), ...);
    d->engine().log(out.str());
}
}  // namespace ludo
