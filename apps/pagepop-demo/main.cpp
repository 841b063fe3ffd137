#include <cstdio>

int main() {
    std::puts("PagePop demo: not built yet");
    return 0;
}
