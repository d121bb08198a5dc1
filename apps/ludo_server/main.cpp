#include <cstdio>

int main() {
    std::puts("ludo-server: not built yet");
    return 1;
}
