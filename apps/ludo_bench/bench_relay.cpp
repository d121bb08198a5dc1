// Realtime relay under load: the room service in a child process of its own
// (so its CPU time and memory are its own), and rooms of four clients over
// UDP on loopback, each raising reliable events at a steady rate. The clients
// speak the service's wire protocol on lean ENet hosts of many peers each, so
// that the client side is not what the figures measure.
//
// The service is run with its own bounds on connections and rooms; rooms past
// them are refused, and the figures (and the exit status: non-zero when any
// event of an admitted room was lost or came out of order) are over the
// rooms it admitted.
#include <enet/enet.h>
#include <netinet/in.h>
#include <poll.h>
#include <time.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench.hpp"
#include "server_child.hpp"
#include "services/protocol/address_cookie.hpp"
#include "services/protocol/auth_token.hpp"
#include "services/protocol/chat_wire.hpp"
#include "services/protocol/defaults.hpp"
#include "services/protocol/enet_server.hpp"
#include "services/protocol/realtime_wire.hpp"
#include "services/realtime/udp_server.hpp"

namespace ludo::bench {
namespace {

namespace rt = ludo::protocol::rt;
using Clock = std::chrono::steady_clock;

// The service's options, the issued tokens and the Authenticate message all carry this one id, so
// the two processes agree on it.
constexpr const char* kApp = "bench-realtime";
// Each event is expected at the kRoomSize - 1 other members, which is the factor in every delivery
// count below. Client's per-sender arrays are sized from it too.
constexpr int kRoomSize = 4;

// Events are stamped and their arrival timed in this same process, so a steady clock is enough and
// no clock has to be matched with the service's.
int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }
double nowS() { return nowNs() / 1e9; }

const char* kRelayUsage =
    "usage: ludo-bench relay [--rooms R] [--events E] [--seconds S] [--threads T] [--server-threads N]\n"
    "                        [--max-clients N] [--max-rooms N]\n"
    "       ludo-bench relay --idle N [--seconds S] [--ludo-server]\n"
    "  --rooms R           rooms of four clients (default 1000)\n"
    "  --events E          reliable events per second per client (default 10)\n"
    "  --seconds S         how long the rooms speak (default 10, at most 120)\n"
    "  --threads T         client threads (default half the cores, at most 8)\n"
    "  --server-threads N  the service's socket threads (default 3)\n"
    "  --max-clients N     the service's connection bound (default its own)\n"
    "  --max-rooms N       the service's room bound (default its own)\n"
    "  --idle N            N clients that only wait in the lobby\n"
    "  --ludo-server       with --idle: against a whole ludo-server beside this program, half the\n"
    "                      clients in the realtime lobby, half signed in to chat; its CPU with\n"
    "                      nobody connected, then with them\n"
    "Exits 1 when an event of an admitted room was lost or reordered, or an admitted client failed.\n";

struct Options {
    int rooms = 1000;
    double events = 10;
    double seconds = 10;
    int idle = 0;
    bool ludoServer = false;
    int threads = 0;
    int serverThreads = 3;
    size_t maxClients = realtime::Limits{}.maxClients;
    size_t maxRooms = realtime::Limits{}.maxRooms;
};

// ---- the service, in a child process ----

struct ServerProcess {
    pid_t pid = -1;
    // Write end of a pipe that never carries a byte: closing it is the signal to stop.
    int stopFd = -1;
    uint16_t port = 0;

    // Must run while the process still has one thread, since fork copies only the calling one. The
    // child reports its port through one pipe and waits on the other; it leaves by _exit and never
    // returns from here. A port of 0 means failure, and so does a failed fork, because the
    // parent's read then finds the pipe at its end.
    bool start(const std::string& secret, const Options& options) {
        int portPipe[2], stopPipe[2];
        if (pipe(portPipe) != 0 || pipe(stopPipe) != 0) return false;
        pid = fork();
        if (pid == 0) {
            // The child has to drop its own copy of the stop pipe's write end. While it held one,
            // its read below would never see end of file and the parent's stop() would wait for
            // ever.
            close(portPipe[0]);
            close(stopPipe[1]);
            realtime::UdpServerOptions o;
            o.appId = kApp;
            o.signer = std::make_shared<protocol::TokenSigner>(secret);
            o.threads = static_cast<size_t>(options.serverThreads);
            o.limits.maxClients = options.maxClients;
            o.limits.maxRooms = options.maxRooms;
            o.limits.maxClientsPerAddress = 0;  // every client is on loopback
            realtime::UdpServer server(o);
            std::string why;
            uint16_t p = server.start(&why) ? server.port() : 0;
            if (!p) std::fprintf(stderr, "relay: service did not start: %s\n", why.c_str());
            if (write(portPipe[1], &p, sizeof p) != sizeof p) _exit(1);
            char c;
            // Blocks until the last write end is closed, which happens in stop() and also when the
            // parent dies, so the service does not outlive the benchmark.
            while (read(stopPipe[0], &c, 1) > 0) {
            }
            server.stop();
            // _exit skips the exit handlers and stdio buffers inherited from the parent. It also
            // runs no destructors, hence the explicit server.stop() before it.
            _exit(0);
        }
        // With the parent's copy of the write end closed, a child that dies before reporting gives
        // end of file here rather than a read that hangs.
        close(portPipe[1]);
        close(stopPipe[0]);
        stopFd = stopPipe[1];
        if (read(portPipe[0], &port, sizeof port) != sizeof port) port = 0;
        close(portPipe[0]);
        return port != 0;
    }
    // The pipe is closed before the wait, as the child exits only after seeing that. The pid is
    // then cleared, so a second call does nothing. CPU and memory must be read earlier: the
    // child's /proc entry is gone once it has been waited for.
    void stop() {
        if (pid <= 0) return;
        close(stopFd);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    // CPU seconds used so far.
    double cpuSeconds() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string all((std::istreambuf_iterator<char>(in)), {});
        // The second field is the command name in parentheses, which may itself hold spaces or
        // parentheses. Counting therefore starts after the last one: close + 2 skips the bracket
        // and a space and lands on field 3.
        auto close = all.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream rest(all.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::atof(field.c_str());
            if (i == 15) stime = std::atof(field.c_str());
        }
        // Fields 14 and 15 are user and system time in clock ticks. At 100 ticks a second, 180 +
        // 70 ticks give 2.5 s, and nothing finer than one tick shows.
        return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    // The kernel gives VmRSS in kilobytes, and atol skips the blanks after the six characters of
    // the label. The result is 0 when the process or the line is not there.
    long residentKb() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
        return 0;
    }
};

// ---- the clients ----

enum class Phase { Setup, Running, Draining, Done };

// What the main thread and the workers share. The main thread alone moves the phase: clients
// connect and join in Setup, raise events in Running and only receive in Draining, and Done ends
// the worker loops. The workers count upwards and the main thread polls.
struct Shared {
    std::atomic<Phase> phase{Phase::Setup};
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::atomic<int> refusedClients{0};  // told the service is full
    // Set-up is over once settled and failures together reach the number of clients, so a client
    // must be counted here once at most.
    std::atomic<int> settled{0};         // ready, refused, or in a refused room
    // A room's clients may sit on different workers, so this is how the creator's result reaches
    // those waiting to join. It is sized once at construction because atomics cannot be moved.
    std::vector<std::atomic<int>> room;  // 0 pending, 1 created, 2 refused
    explicit Shared(size_t rooms) : room(rooms) {}
};

// One simulated player. The room's creator goes Connecting, Master, InRoom, Ready; the others go
// Connecting, Master, Waiting, Joining, InRoom, Ready; an idle client goes from Master straight to
// Ready. Refused and Gone are the ways out.
struct Client {
    ENetPeer* peer = nullptr;
    int room = 0, seat = 0;  // seat 0 creates the room
    std::string name, token;
    enum { Connecting, Master, Waiting, Joining, InRoom, Ready, Refused, Gone } state = Connecting;
    int members = 0;
    double nextSend = 0;
    // Incremented before use, so the first event carries 1 and is above the 0 that lastSeq starts
    // from.
    uint32_t seq = 0;
    // Zero marks a free slot. Slots are taken in the order in which senders are first heard, and
    // lastSeq uses the same index.
    int32_t senders[kRoomSize - 1] = {0, 0, 0};
    uint32_t lastSeq[kRoomSize - 1] = {0, 0, 0};
};

// Each worker fills its own without locking, and they are added up after the threads are joined.
// The lost count is worked out only in that sum.
struct Tally {
    uint64_t sent = 0, delivered = 0, lost = 0, reordered = 0;
    std::vector<int64_t> latencyNs;
};

// Drives a share of the clients from one thread. Its ENet hosts are created, serviced and flushed
// on that thread alone, as ENet does no locking of its own. The order is add() for every client,
// then run() on its thread, and tally() after the join.
class Worker {
public:
    Worker(Shared& shared, const Options& o, uint16_t port, int peersPerHost)
        : shared_(shared), o_(o), peersPerHost_(peersPerHost) {
        // ENet wants the host in network byte order but the port in the machine's own.
        address_.host = htonl(INADDR_LOOPBACK);
        address_.port = port;
    }
    ~Worker() {
        for (ENetHost* h : hosts_) enet_host_destroy(h);
    }
    // Only before run(): connect() stores pointers to the elements of clients_ in the ENet peers,
    // and a vector that grew would leave them dangling.
    void add(Client c) { clients_.push_back(std::move(c)); }
    Tally& tally() { return tally_; }

    void run() {
        // Room for three deliveries per event and a tenth to spare, so that the vector does not
        // reallocate while latencies are being taken. For 100 clients at 10 events/s over 10 s
        // that is about 33,000 entries.
        tally_.latencyNs.reserve(static_cast<size_t>(o_.events * o_.seconds * 3 * clients_.size() * 1.1) + 16);
        // Connects go out in small steps so the service's socket buffer keeps up.
        size_t connected = 0;
        double lastBatch = 0;
        double interval = o_.events > 0 ? 1.0 / o_.events : 1;
        bool started = false;
        double nextDue = 0;
        std::vector<pollfd> fds;
        while (shared_.phase.load() != Phase::Done) {
            if (connected < clients_.size() && nowS() - lastBatch >= 0.005) {
                // About 2,000 a second per thread: a burst of connects overflows
                // the service's socket buffers and waits out ENet's resend times.
                lastBatch = nowS();
                for (size_t n = 0; n < 10 && connected < clients_.size(); ++n) connect(clients_[connected++]);
                // connect() may have opened a host, and it is called nowhere else, so rebuilding
                // the poll list here keeps it in step with hosts_.
                fds.clear();
                for (ENetHost* h : hosts_) fds.push_back({h->socket, POLLIN, 0});
            }
            bool any = false;
            Phase phase = shared_.phase.load();
            // Once the rooms speak, hosts whose every client was refused and has gone
            // are left alone: the client side must not be what slows the admitted rooms.
            const bool settled = phase != Phase::Setup;
            for (ENetHost* h : hosts_)
                if (!settled || h->connectedPeers > 0) any |= service(h);
            double t = nowS();
            if (phase == Phase::Setup) {
                for (auto& c : clients_) {
                    // The creator's answer may come in on another worker, so the room's state is
                    // polled on each pass. A client still Connecting is passed over and is dealt
                    // with once it has moved on.
                    int r = shared_.room[c.room].load();
                    // A room one of whose seats was refused never fills: its others go too.
                    if (r == 2 && c.state != Client::Ready && c.state != Client::Gone && c.state != Client::Connecting)
                        refuse(c);
                    if (c.state != Client::Waiting) continue;
                    if (r == 1) {
                        // The state changes before the request goes out, so the next pass does not
                        // send a second join.
                        c.state = Client::Joining;
                        send(c, rt::JoinRoom{roomName(c.room)});
                    } else if (r == 2) {
                        refuse(c);
                    }
                }
            } else if (phase == Phase::Running && o_.idle == 0) {
                if (!started) {
                    started = true;
                    // Spread over the interval so the rooms do not all speak at once.
                    for (size_t i = 0; i < clients_.size(); ++i)
                        clients_[i].nextSend = t + interval * static_cast<double>(i % 97) / 97.0;
                }
                // At most a millisecond ahead, so a worker with nothing due still looks at the
                // phase again soon.
                nextDue = t + 0.001;
                for (auto& c : clients_) {
                    if (c.state != Client::Ready) continue;
                    if (c.nextSend <= t) {
                        // A client held up (by a busy machine) does not make up
                        // for lost time in a burst: a device would not either.
                        c.nextSend = std::max(c.nextSend + interval, t - interval);
                        raise(c);
                    }
                    nextDue = std::min(nextDue, c.nextSend);
                }
            }
            // enet_peer_send only queues. Without the flush, the events just raised would sit
            // through the sleep below until the next service call, and that wait would be counted
            // as latency.
            for (ENetHost* h : hosts_)
                if (!settled || h->connectedPeers > 0) enet_host_flush(h);
            if (!any) {
                // Sleep until a datagram comes or the next event is due: a thread
                // that spins is the first the scheduler puts aside on a busy machine.
                double wait = phase == Phase::Running ? std::max(0.0, nextDue - nowS()) : 0.001;
                // The wait never passes a millisecond, so it fits in the nanosecond field, which
                // must stay below one second. ppoll is used because poll cannot wait for less than
                // a whole millisecond.
                timespec ts{0, static_cast<long>(wait * 1e9)};
                ppoll(fds.data(), fds.size(), &ts, nullptr);
            }
        }
    }

    size_t clients() const { return clients_.size(); }
    // Read by the main thread while the worker runs: close enough to tell when the drain is over.
    uint64_t sentSoFar() const { return sent_.load(std::memory_order_relaxed); }
    uint64_t deliveredSoFar() const { return delivered_.load(std::memory_order_relaxed); }

private:
    static std::string roomName(int room) { return "bench-" + std::to_string(room); }

    void connect(Client& c) {
        // connectedPeers counts only finished handshakes, and peersOnLast_ adds those still under
        // way. Without it, a burst of connects would ask one host for more peers than it has.
        if (hosts_.empty() || hosts_.back()->connectedPeers >= static_cast<size_t>(peersPerHost_) ||
            peersOnLast_ >= peersPerHost_) {
            // One channel and no bandwidth limits. A null address lets the system choose the port,
            // so each host reaches the service from a port of its own.
            ENetHost* h = enet_host_create(nullptr, static_cast<size_t>(peersPerHost_), 1, 0, 0);
            // The service takes connects only with the cookie for the socket's address.
            auto cookie = h ? protocol::askCookie(h->socket, address_.host, address_.port, 5) : std::nullopt;
            // A host that cannot be set up costs this one client. Nothing is added to hosts_, so
            // the next client tries again with a new host.
            if (!cookie) {
                if (h) enet_host_destroy(h);
                ++shared_.failures;
                c.state = Client::Gone;
                return;
            }
            protocol::widenSocketBuffers(h->socket);
            hosts_.push_back(h);
            cookies_.push_back(*cookie);
            peersOnLast_ = 0;
        }
        ++peersOnLast_;
        // The cookie travels as the connect's data word. The handshake is only begun here; its end
        // arrives as a CONNECT event in service(), on this same thread, so setting peer->data a
        // few lines down is early enough.
        c.peer = enet_host_connect(hosts_.back(), &address_, 1, cookies_.back());
        if (!c.peer) {
            ++shared_.failures;
            c.state = Client::Gone;
            return;
        }
        // Times are in milliseconds, and 0 keeps ENet's default limit. A peer that stops
        // acknowledging is not dropped before 10 s and is dropped by 20 s, which leaves room for
        // stalls on a loaded machine.
        enet_peer_timeout(c.peer, 0, 10000, 20000);
        c.peer->data = &c;
    }

    // Needs a live c.peer. ENet copies the bytes into the packet and takes the packet over when
    // the send succeeds; when it fails, the packet is still ours to destroy. The caller is not
    // told, so an event that could not be queued shows up among the lost.
    void send(Client& c, const rt::ClientMessage& m) {
        std::string bytes = rt::encode(m);
        ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(c.peer, 0, p) != 0) enet_packet_destroy(p);
    }

    // The body is 8 bytes of send time and 4 bytes of sequence number in the machine's own byte
    // order. handle() reads them back at the same offsets, so the two must change together.
    void raise(Client& c) {
        char body[12];
        int64_t t = nowNs();
        uint32_t seq = ++c.seq;
        std::memcpy(body, &t, 8);
        std::memcpy(body + 8, &seq, 4);
        send(c, rt::RaiseEvent{50, std::string(body, sizeof body), true});
        ++tally_.sent;
        sent_.store(tally_.sent, std::memory_order_relaxed);
    }

    // Does one round of network work without waiting, then empties the queue of events it
    // produced. The result tells run() whether anything came in, and run() sleeps only when no
    // host had anything.
    bool service(ENetHost* h) {
        ENetEvent e;
        int got = enet_host_service(h, &e, 0);
        bool any = got > 0;
        while (got > 0) {
            Client* c = static_cast<Client*>(e.peer->data);
            if (c) {
                if (e.type == ENET_EVENT_TYPE_CONNECT) {
                    send(*c, rt::Authenticate{kApp, "1.4", "eu", c->name, c->token});
                } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                    auto m = rt::decodeServer(e.packet->data, e.packet->dataLength);
                    if (m) handle(*c, *m);
                } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
                    // A refused client is expected to disconnect and keeps its state. One already
                    // Gone was counted when it failed, so it is not counted again. The peer
                    // pointer is cleared because ENet may reuse the slot.
                    if (c->state != Client::Gone && c->state != Client::Refused) ++shared_.failures;
                    if (c->state != Client::Refused) c->state = Client::Gone;
                    c->peer = nullptr;
                }
            }
            // Outside the test for a client, so a received packet is released even when it has no
            // owner or did not decode.
            if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
            got = enet_host_check_events(h, &e);
        }
        return any;
    }

    void becomeReady(Client& c) {
        // Both ways of filling a room end here, and a repeat must not raise the counters again.
        if (c.state == Client::Ready) return;
        c.state = Client::Ready;
        ++shared_.ready;
        ++shared_.settled;
    }
    // Refused by the service's bounds: not a failure, and out of the figures.
    void refuse(Client& c) {
        // Refused and Ready clients have been counted as settled already, and counting them twice
        // would end set-up too early.
        if (c.state == Client::Refused || c.state == Client::Ready) return;
        c.state = Client::Refused;
        ++shared_.settled;
        // The late form of disconnect lets queued packets go out first. The peer is null if the
        // connection has already dropped.
        if (c.peer) enet_peer_disconnect_later(c.peer, 0);
    }

    // Moves one client on by one server message; kinds not listed are ignored. It runs on the
    // worker's own thread and reaches other workers' clients only through shared_.
    void handle(Client& c, const rt::ServerMessage& m) {
        if (std::holds_alternative<rt::ConnectedToMaster>(m)) {
            if (c.state != Client::Connecting) return;
            c.state = Client::Master;
            if (o_.idle > 0) {
                send(c, rt::JoinLobby{});
            } else if (c.seat == 0) {
                send(c, rt::CreateRoom{roomName(c.room), kRoomSize, true, true, {}, {}});
            } else {
                // Joining waits until the room is known to exist: run() sends the request once the
                // creator has set the room's state to 1.
                c.state = Client::Waiting;
            }
        } else if (std::holds_alternative<rt::JoinedLobby>(m)) {
            if (o_.idle > 0) becomeReady(c);
        } else if (const auto* j = std::get_if<rt::JoinedRoom>(&m)) {
            c.state = Client::InRoom;
            // The list counts the client itself. A creator starts at 1 and becomes ready after
            // three MemberEntered messages, while the last to join sees 4 at once.
            c.members = static_cast<int>(j->members.size());
            if (j->created) shared_.room[c.room] = 1;
            if (c.members == kRoomSize) becomeReady(c);
        } else if (std::holds_alternative<rt::MemberEntered>(m)) {
            if (++c.members == kRoomSize) becomeReady(c);
        } else if (const auto* ev = std::get_if<rt::Event>(&m)) {
            const auto* body = std::get_if<std::string>(&ev->content);
            // Only raise() makes 12-byte bodies, so anything else is left out of the figures.
            if (!body || body->size() != 12) return;
            int64_t t;
            uint32_t seq;
            std::memcpy(&t, body->data(), 8);
            std::memcpy(&seq, body->data() + 8, 4);
            tally_.latencyNs.push_back(nowNs() - t);
            ++tally_.delivered;
            delivered_.store(tally_.delivered, std::memory_order_relaxed);
            // Looks for this sender's slot, or else the first free one. A sender beyond the
            // expected three still counts as delivered but is not checked for order.
            int slot = 0;
            while (slot < kRoomSize - 1 && c.senders[slot] != 0 && c.senders[slot] != ev->sender) ++slot;
            if (slot == kRoomSize - 1) return;
            c.senders[slot] = ev->sender;
            uint32_t& last = c.lastSeq[slot];
            // Order is kept per sender, as rooms promise none between senders here. After 1, 2, 4
            // a late 3 is not above 4 and counts as reordered, and so does a repeat. A gap is not
            // flagged here: it shows in the lost count.
            if (seq <= last)
                ++tally_.reordered;
            else
                last = seq;
        } else if (const auto* f = std::get_if<rt::OperationFailed>(&m)) {
            // Only the creator sends a create, so its refusal settles the fate of the whole room:
            // the other seats find the 2 in run() and leave as well.
            if (f->operation == rt::Operation::kCreate && f->code == rt::kLimitReached) {
                shared_.room[c.room] = 2;
                refuse(c);
            } else {
                ++shared_.failures;
            }
        } else if (const auto* d = std::get_if<rt::Disconnect>(&m)) {
            // Being turned away before the master greeting is a refusal, not a failure. In idle
            // mode all clients share room 0, so marking it would send the admitted ones away too.
            if (d->code == rt::kLimitReached && c.state == Client::Connecting) {
                // A seat refused at the door leaves its room short: the room counts as refused.
                if (o_.idle == 0) shared_.room[c.room] = 2;
                ++shared_.refusedClients;
                refuse(c);
            } else {
                ++shared_.failures;
                // Marked Gone so that the ENet disconnect that follows is not counted as a second
                // failure.
                c.state = Client::Gone;
            }
        }
    }

    Shared& shared_;
    const Options& o_;
    int peersPerHost_;
    ENetAddress address_{};
    std::vector<Client> clients_;
    std::vector<ENetHost*> hosts_;
    // Runs parallel to hosts_: one entry is added to each at the same time.
    std::vector<uint32_t> cookies_;  // of each host's socket
    int peersOnLast_ = 0;
    Tally tally_;
    // Copies of the tally's counts that the main thread may read while the worker still writes the
    // plain ones.
    std::atomic<uint64_t> sent_{0}, delivered_{0};
};

// ---- the yardstick: plain UDP round trips on loopback ----

std::pair<double, double> udpPingPong(int rounds) {
    int a = socket(AF_INET, SOCK_DGRAM, 0), b = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose, and getsockname then puts the chosen port into addr for the
    // sender to use.
    bind(b, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(b, reinterpret_cast<sockaddr*>(&addr), &len);
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        char buf[64];
        pollfd p{b, POLLIN, 0};
        while (!stop) {
            // The 50 ms limit is what lets the echo thread notice stop when no datagram comes.
            if (poll(&p, 1, 50) <= 0) continue;
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            ssize_t n = recvfrom(b, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            if (n > 0) sendto(b, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), fl);
        }
    });
    std::vector<double> rtt;
    char buf[64] = "ping";
    pollfd p{a, POLLIN, 0};
    for (int i = 0; i < rounds; ++i) {
        int64_t t = nowNs();
        sendto(a, buf, 16, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // A round without an answer within 100 ms is left out rather than entered as a long one.
        if (poll(&p, 1, 100) <= 0) continue;
        recv(a, buf, sizeof buf, 0);
        rtt.push_back((nowNs() - t) / 1e6);
    }
    // The thread is joined before the sockets are closed, as it may still be polling one of them.
    stop = true;
    echo.join();
    close(a);
    close(b);
    if (rtt.empty()) return {0, 0};
    std::sort(rtt.begin(), rtt.end());
    // Median and 99th percentile by position: of 20,000 sorted round trips, entries 10,000 and
    // 19,800.
    return {rtt[rtt.size() / 2], rtt[std::min(rtt.size() - 1, rtt.size() * 99 / 100)]};
}

// ---- idle clients of a whole ludo-server ----

// Clients that connect to the realtime or the chat service of a ludo-server, sign in and
// then only keep their connections alive, each on a socket of its own as devices are (so
// the kernel spreads them over all of a service's sockets), all serviced by one thread
// that sleeps between datagrams.
class IdleFleet {
public:
    enum Kind { kRealtime, kChat };
    IdleFleet(uint16_t realtimePort, uint16_t chatPort, const std::string& secret)
        : signer_(secret), ports_{realtimePort, chatPort} {}
    ~IdleFleet() {
        stop();
        for (auto& h : hosts_) enet_host_destroy(h.host);
    }
    // Opens count clients of one service; false when a cookie was refused.
    bool add(Kind kind, int count) {
        ENetAddress to{};
        to.host = htonl(INADDR_LOOPBACK);
        to.port = ports_[kind];
        for (int i = 0; i < count; ++i) {
            Host h{enet_host_create(nullptr, 1, 1, 0, 0), kind};
            if (!h.host) return false;
            auto cookie = protocol::askCookie(h.host->socket, to.host, to.port, 5);
            if (!cookie) {
                enet_host_destroy(h.host);
                return false;
            }
            if (ENetPeer* p = enet_host_connect(h.host, &to, 1, *cookie)) {
                p->data = reinterpret_cast<void*>(static_cast<uintptr_t>(++serial_));
                ++wanted_;
            }
            hosts_.push_back(h);
        }
        return true;
    }
    void start() {
        thread_ = std::thread([this] { run(); });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int wanted() const { return wanted_; }
    int ready() const { return ready_.load(); }
    int failures() const { return failures_.load(); }

private:
    struct Host {
        ENetHost* host;
        Kind kind;
    };
    void run() {
        std::vector<pollfd> fds;
        for (auto& h : hosts_) fds.push_back({h.host->socket, POLLIN, 0});
        while (!stop_) {
            for (auto& h : hosts_) {
                ENetEvent e;
                while (enet_host_service(h.host, &e, 0) > 0) handle(h, e);
            }
            for (auto& f : fds) f.revents = 0;
            timespec ts{0, 20'000'000};
            ppoll(fds.data(), fds.size(), &ts, nullptr);
        }
        for (auto& h : hosts_) {
            for (ENetPeer* p = h.host->peers; p < h.host->peers + h.host->peerCount; ++p)
                if (p->state == ENET_PEER_STATE_CONNECTED) enet_peer_disconnect_now(p, 0);
            enet_host_flush(h.host);
        }
    }
    void send(ENetPeer* p, const std::string& bytes) {
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(p, 0, packet) != 0) enet_packet_destroy(packet);
    }
    void handle(Host& h, ENetEvent& e) {
        const std::string name = "idle-" + std::to_string(reinterpret_cast<uintptr_t>(e.peer->data));
        const int64_t issued = protocol::unixNow();
        if (e.type == ENET_EVENT_TYPE_CONNECT) {
            if (h.kind == kRealtime)
                send(e.peer, rt::encode(rt::Authenticate{protocol::kDefaultRealtimeAppId, "1.4", "eu", name,
                                                         signer_.issue(name, protocol::kDefaultRealtimeAppId, 3600, issued)}));
            else
                send(e.peer, protocol::chat::encode(protocol::chat::Connect{
                                 protocol::kDefaultChatAppId, "1.4", "eu", name,
                                 signer_.issue(name, protocol::kDefaultChatAppId, 3600, issued)}));
        } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
            if (h.kind == kRealtime) {
                auto m = rt::decodeServer(e.packet->data, e.packet->dataLength);
                if (m && std::holds_alternative<rt::ConnectedToMaster>(*m)) send(e.peer, rt::encode(rt::JoinLobby{}));
                if (m && std::holds_alternative<rt::JoinedLobby>(*m)) ++ready_;
                if (m && std::holds_alternative<rt::Disconnect>(*m)) ++failures_;
            } else {
                auto m = protocol::chat::decodeServer(e.packet->data, e.packet->dataLength);
                if (m && std::holds_alternative<protocol::chat::Connected>(*m)) ++ready_;
                if (m && std::holds_alternative<protocol::chat::Disconnect>(*m)) ++failures_;
            }
            enet_packet_destroy(e.packet);
        } else if (e.type == ENET_EVENT_TYPE_DISCONNECT && !stop_) {
            ++failures_;
        }
    }

    protocol::TokenSigner signer_;
    uint16_t ports_[2];
    std::vector<Host> hosts_;
    uintptr_t serial_ = 0;
    int wanted_ = 0;
    std::atomic<int> ready_{0}, failures_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

int runIdleServer(const Options& o) {
    protocol::enetInitialize();
    char tmpl[] = "/tmp/ludo-bench-idle-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    RemovedAtExit cleanup{dir};
    // The server's secret is ours, so that the clients can sign their own tokens.
    std::string secret(32, '\0');
    std::string hex;
    for (auto& ch : secret) {
        ch = static_cast<char>(std::rand());
        char two[3];
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(ch));
        hex += two;
    }
    const std::string secretFile = dir + "/secret.key";
    {
        std::ofstream out(secretFile);
        out << hex << "\n";
    }
    std::filesystem::permissions(secretFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ServerChild server;
    ServerChild::Options so;
    so.dataDir = dir + "/server";
    so.logFile = dir + "/server.log";
    so.extra = {"--secret-file", secretFile, "--realtime-connections-per-address", "0", "--chat-connections-per-address",
                "0"};
    if (!server.start(so)) return 1;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    std::printf("ludo-bench relay: ludo-server with %d idle clients (%d realtime in the lobby, %d signed in to chat), %.0f s each\n",
                o.idle, (o.idle + 1) / 2, o.idle / 2, o.seconds);

    // Settled first: its start-up work is not what is measured.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto cpuOver = [&](double seconds) {
        const double c0 = server.cpuSeconds(), t0 = nowS();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return std::make_pair(server.cpuSeconds() - c0, nowS() - t0);
    };
    const auto nobody = cpuOver(o.seconds);

    IdleFleet fleet(server.realtimePort, server.chatPort, secret);
    if (!fleet.add(IdleFleet::kRealtime, (o.idle + 1) / 2) || !fleet.add(IdleFleet::kChat, o.idle / 2)) {
        std::fprintf(stderr, "ludo-bench relay: no address cookie from the server\n");
        return 1;
    }
    fleet.start();
    const double setupStart = nowS();
    while (fleet.ready() + fleet.failures() < fleet.wanted() && nowS() - setupStart < 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double setup = nowS() - setupStart;
    // The sign-ins' answers are out of the way before the window opens.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto held = cpuOver(o.seconds);
    const int ready = fleet.ready(), failures = fleet.failures();
    fleet.stop();
    server.stop();

    std::printf("signed in                %d of %d (in %.1f s), failures %d\n", ready, fleet.wanted(), setup, failures);
    std::printf("server CPU, nobody       %.3f s over %.1f s (%.2f %% of a core)\n", nobody.first, nobody.second,
                100 * nobody.first / nobody.second);
    std::printf("server CPU, %5d idle    %.3f s over %.1f s (%.2f %% of a core, keep-alives only)\n", ready, held.first,
                held.second, 100 * held.first / held.second);
    std::ifstream loadavg("/proc/loadavg");
    std::string l1, l5;
    loadavg >> l1 >> l5;
    std::printf("machine load average     %s (1 min), %s (5 min) on %d cores\n", l1.c_str(), l5.c_str(), cores);
    const bool clean = ready == fleet.wanted() && failures == 0;
    if (!clean) std::printf("FAILED: not every client signed in and stayed\n");
    return clean ? 0 : 1;
}

bool parse(const Args& args, Options& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        auto value = [&]() -> double {
            if (i + 1 >= args.size()) return -1;
            return std::atof(args[++i].c_str());
        };
        double v = 0;
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(kRelayUsage, stdout);
            std::exit(0);
        }
        if (args[i] == "--max-clients") v = static_cast<double>(o.maxClients = static_cast<size_t>(std::max(1.0, value())));
        else if (args[i] == "--max-rooms") v = static_cast<double>(o.maxRooms = static_cast<size_t>(std::max(1.0, value())));
        else if (args[i] == "--rooms") v = o.rooms = static_cast<int>(value());
        else if (args[i] == "--events") v = o.events = value();
        else if (args[i] == "--seconds") v = o.seconds = value();
        else if (args[i] == "--idle") v = o.idle = static_cast<int>(value());
        else if (args[i] == "--ludo-server") o.ludoServer = true;
        else if (args[i] == "--threads") v = o.threads = static_cast<int>(value());
        else if (args[i] == "--server-threads") v = o.serverThreads = std::max(1, static_cast<int>(value()));
        else {
            std::fprintf(stderr, "ludo-bench relay: unknown option %s\n%s", args[i].c_str(), kRelayUsage);
            return false;
        }
        if (v < 0) {
            std::fprintf(stderr, "ludo-bench relay: %s needs a non-negative number\n", args[i].c_str());
            return false;
        }
    }
    o.seconds = std::min(o.seconds, 120.0);  // bounded, whatever is asked
    return true;
}

// Finds the k-th smallest without a full sort, but leaves v in a different order. With q = 0.5 and
// 1,000 samples k is 500, and the clamp keeps q = 1 on the last entry. Takes nanoseconds and
// returns milliseconds, or 0 for no samples.
double percentile(std::vector<int64_t>& v, double q) {
    if (v.empty()) return 0;
    size_t k = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return static_cast<double>(v[k]) / 1e6;
}

}  // namespace

int runRelay(const Args& args) {
    Options o;
    if (!parse(args, o)) return 2;
    if (o.ludoServer) {
        if (o.idle <= 0) {
            std::fprintf(stderr, "ludo-bench relay: --ludo-server goes with --idle N\n");
            return 2;
        }
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        return runIdleServer(o);
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const bool idle = o.idle > 0;
    const int clients = idle ? o.idle : o.rooms * kRoomSize;
    if (clients <= 0) {
        std::fprintf(stderr, "ludo-bench relay: nothing to do\n");
        return 2;
    }
    if (!idle && o.events > 60)
        std::fprintf(stderr, "ludo-bench relay: the service refuses more than 60 events/s per client\n");

    // The service first, before this process has any thread to fork with.
    std::string secret(32, '\0');
    for (auto& ch : secret) ch = static_cast<char>(std::rand());
    ServerProcess server;
    if (!server.start(secret, o)) {
        std::fprintf(stderr, "ludo-bench relay: the service did not start\n");
        return 1;
    }
    protocol::enetInitialize();
    const long baseKb = server.residentKb();

    // Client sockets: one per host of a few peers, so file descriptors stay
    // few, yet enough sockets for the kernel to spread them evenly over the
    // service's sockets (it keeps all peers of one client socket on one).
    const int peersPerHost = idle ? 20 : 16;
    rlimit nofile{};
    getrlimit(RLIMIT_NOFILE, &nofile);
    nofile.rlim_cur = nofile.rlim_max;
    setrlimit(RLIMIT_NOFILE, &nofile);

    int threads = o.threads > 0 ? o.threads : std::max(1, std::min(8, cores / 2));
    threads = std::min(threads, clients);
    Shared shared(static_cast<size_t>(std::max(o.rooms, 1)));
    std::vector<std::unique_ptr<Worker>> workers;
    for (int t = 0; t < threads; ++t) workers.push_back(std::make_unique<Worker>(shared, o, server.port, peersPerHost));
    protocol::TokenSigner signer(secret);
    const int64_t issuedAt = protocol::unixNow();
    for (int i = 0; i < clients; ++i) {
        Client c;
        c.room = idle ? 0 : i / kRoomSize;
        c.seat = idle ? 0 : i % kRoomSize;
        c.name = "bench-" + std::to_string(i);
        c.token = signer.issue(c.name, kApp, 3600, issuedAt);
        // A room's four clients sit on different threads, as on different devices.
        workers[static_cast<size_t>(i % threads)]->add(std::move(c));
    }

    std::printf("ludo-bench relay: %s on %d cores, service in its own process with %d socket threads\n",
                idle ? (std::to_string(clients) + " idle clients in the lobby").c_str()
                     : (std::to_string(o.rooms) + " rooms x 4 clients, " + std::to_string(o.events) +
                        " reliable events/s each, " + std::to_string(o.seconds) + " s")
                           .c_str(),
                cores, o.serverThreads);
    auto pp = udpPingPong(20000);

    std::vector<std::thread> running;
    for (auto& w : workers) running.emplace_back([&w] { w->run(); });
    const double setupStart = nowS();
    // Set-up is bounded: whoever is not ready by then is reported missing.
    double lastReport = setupStart;
    while (shared.settled.load() + shared.failures.load() < clients && nowS() - setupStart < 60) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (nowS() - lastReport > 5) {
            lastReport = nowS();
            std::fprintf(stderr, "relay: %d of %d clients ready, %d refused, %d failures\n", shared.ready.load(), clients,
                         shared.settled.load() - shared.ready.load(), shared.failures.load());
        }
    }
    const double setupSeconds = nowS() - setupStart;
    const int ready = shared.ready.load();

    const double cpu0 = server.cpuSeconds();
    const double t0 = nowS();
    shared.phase = Phase::Running;
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    shared.phase = Phase::Draining;
    const double t1 = nowS();
    const double cpu1 = server.cpuSeconds();
    const long loadedKb = server.residentKb();
    // What is still on its way may arrive for a while; only what never does is lost.
    auto counted = [&] {
        uint64_t sent = 0, delivered = 0;
        for (auto& w : workers) {
            sent += w->sentSoFar();
            delivered += w->deliveredSoFar();
        }
        return delivered >= sent * (kRoomSize - 1);
    };
    const double drainStart = nowS();
    while (!idle && !counted() && nowS() - drainStart < 5) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    shared.phase = Phase::Done;
    for (auto& t : running) t.join();
    server.stop();

    Tally all;
    for (auto& w : workers) {
        Tally& t = w->tally();
        all.sent += t.sent;
        all.delivered += t.delivered;
        all.reordered += t.reordered;
        all.latencyNs.insert(all.latencyNs.end(), t.latencyNs.begin(), t.latencyNs.end());
    }
    const double window = t1 - t0;
    const double cpu = cpu1 - cpu0;
    int admittedRooms = 0, refusedRooms = 0;
    for (auto& r : shared.room) {
        admittedRooms += r.load() == 1;
        refusedRooms += r.load() == 2;
    }
    const int refused = shared.settled.load() - ready;
    std::printf("connected clients        %d of %d (set up in %.1f s), refused %d (%d at the door), failures %d\n", ready,
                clients, setupSeconds, refused, shared.refusedClients.load(), shared.failures.load());
    if (!idle)
        std::printf("rooms admitted / refused %d / %d of %d (service bounds: %zu clients, %zu rooms)\n", admittedRooms,
                    refusedRooms, o.rooms, o.maxClients, o.maxRooms);
    if (idle) {
        std::printf("held for                 %.1f s\n", window);
        std::printf("server resident memory   %ld KB before, %ld KB with the clients\n", baseKb, loadedKb);
        std::printf("server memory per client %.2f KB (growth), %.2f KB (all of it)\n",
                    static_cast<double>(loadedKb - baseKb) / std::max(ready, 1),
                    static_cast<double>(loadedKb) / std::max(ready, 1));
        std::printf("server CPU               %.2f s over %.1f s (%.2f %% of a core, keep-alives only)\n", cpu, window,
                    100 * cpu / window);
    } else {
        const uint64_t expected = all.sent * (kRoomSize - 1);
        all.lost = expected > all.delivered ? expected - all.delivered : 0;
        std::printf("events raised            %llu (%.0f/s)\n", static_cast<unsigned long long>(all.sent),
                    static_cast<double>(all.sent) / window);
        std::printf("events delivered         %llu (%.0f/s)\n", static_cast<unsigned long long>(all.delivered),
                    static_cast<double>(all.delivered) / window);
        std::printf("lost / reordered         %llu / %llu\n", static_cast<unsigned long long>(all.lost),
                    static_cast<unsigned long long>(all.reordered));
        const double p50 = percentile(all.latencyNs, 0.50), p99 = percentile(all.latencyNs, 0.99);
        const double max =
            all.latencyNs.empty() ? 0
                                  : static_cast<double>(*std::max_element(all.latencyNs.begin(), all.latencyNs.end())) / 1e6;
        std::printf("latency p50 / p99 / max  %.3f / %.3f / %.3f ms (raise to each other member)\n", p50, p99, max);
        std::printf("server CPU               %.2f s over %.1f s (%.2f cores)\n", cpu, window, cpu / window);
        if (cpu > 0)
            std::printf("per server core-second   %.0f events relayed in, %.0f deliveries out\n",
                        static_cast<double>(all.sent) / cpu, static_cast<double>(all.delivered) / cpu);
        std::printf("server resident memory   %ld KB\n", loadedKb);
    }
    std::printf("udp ping-pong yardstick  p50 %.3f ms, p99 %.3f ms round trip\n", pp.first, pp.second);
    // Figures from a shared machine mean little without its load beside them.
    std::ifstream loadavg("/proc/loadavg");
    std::string l1, l5;
    loadavg >> l1 >> l5;
    std::printf("machine load average     %s (1 min), %s (5 min) on %d cores\n", l1.c_str(), l5.c_str(), cores);
    const bool clean = all.lost == 0 && all.reordered == 0 && shared.failures.load() == 0 && ready + refused == clients;
    if (!clean) std::printf("FAILED: something of an admitted room was lost, reordered or failed\n");
    return clean ? 0 : 1;
}

}  // namespace ludo::bench
