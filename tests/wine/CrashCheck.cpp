// Dereferences a null pointer. Under an honest runner this exits with an access violation.
#include <cstdio>

int main() {
    volatile int* volatile target = nullptr;
    std::puts("about to crash");
    *target = 1;
    return 0;
}
