// Burns and verifies one image onto a file standing in for the disk module with the real host:
// the timed tool for comparing the burn with dd and md5sum over the same bytes.
//   flash_burn_tool IMAGE TARGET
#include <chrono>
#include <cstdio>

#include "recorder/flash/burn.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: flash_burn_tool IMAGE TARGET\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const bool ok = flash::burnImage(argv[1], argv[2], nullptr) &&
                    flash::verifyImage(argv[1], argv[2], nullptr);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "%s in %.3f s\n", ok ? "burnt and verified" : "failed", took.count());
    return ok ? 0 : 1;
}
