#include <cstdio>

int main() {
    std::puts("ludo: not built yet");
    return 1;
}
