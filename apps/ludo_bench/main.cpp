#include <cstdio>
#include <cstring>

#include "bench.hpp"

int main(int argc, char** argv) {
    using namespace ludo::bench;
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::puts("usage: ludo-bench match|relay|backend|online|frame|attack [options]\n"
                  "  match    whole matches and bare rule playouts on the virtual clock\n"
                  "  relay    realtime rooms over UDP on loopback\n"
                  "  backend  backend reads, durable updates and logins over HTTP\n"
                  "  online   whole online matches through the realtime service, every kind of match\n"
                  "  frame    the desktop window's cost per frame, at rest and at start (needs a display)\n"
                  "  attack --udp   the realtime service under attack, with victims playing\n"
                  "  attack --http  the backend and social services under attack, beside a player\n"
                  "--help after any of them lists its options");
        return argc < 2 ? 2 : 0;
    }
    Args rest(argv + 2, argv + argc);
    if (!std::strcmp(argv[1], "match")) return runMatch(rest);
    if (!std::strcmp(argv[1], "relay")) return runRelay(rest);
    if (!std::strcmp(argv[1], "backend")) return runBackend(rest);
    if (!std::strcmp(argv[1], "online")) return runOnline(rest);
    if (!std::strcmp(argv[1], "frame")) return runFrame(rest);
    if (!std::strcmp(argv[1], "attack")) {
        if (!rest.empty() && rest[0] == "--udp") return runAttackUdp(Args(rest.begin() + 1, rest.end()));
        if (!rest.empty() && rest[0] == "--http") return runAttackHttp(Args(rest.begin() + 1, rest.end()));
        std::fprintf(stderr, "ludo-bench attack: say which services: --udp or --http\n");
        return 2;
    }
    std::fprintf(stderr, "ludo-bench: unknown benchmark '%s' (match, relay, backend, online, frame or attack)\n", argv[1]);
    return 2;
}
