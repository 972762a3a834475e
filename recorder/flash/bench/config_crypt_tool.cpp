// Encrypts or decrypts one configuration file as the export and import do (the tool's key, whole
// file, written under a temporary name and renamed): the timed tool for comparing the cipher with
// the openssl command over the same bytes, and a headless way to read or make an export file.
//   flash_config_crypt e|d SOURCE DESTINATION
#include <chrono>
#include <cstdio>
#include <cstring>

#include "recorder/flash/evp.h"

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "e") != 0 && std::strcmp(argv[1], "d") != 0)) {
        std::fprintf(stderr, "usage: flash_config_crypt e|d SOURCE DESTINATION\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const int rc = do_crypt(argv[2], argv[3], argv[1][0] == 'e' ? 1 : 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "%s %s into %s: %s in %.3f s\n",
                 argv[1][0] == 'e' ? "encrypted" : "decrypted", argv[2], argv[3],
                 rc == 0 ? "ok" : "failed", took.count());
    return rc;
}
