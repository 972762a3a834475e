// picturesCutShort: an MPEG-4 stream with every picture cut to the first bytes of its header
// (its layer headers kept), for tests of a file that opens and of which not one picture decodes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> picturesCutShort(const std::vector<uint8_t>& stream) {
    auto startCode = [&](size_t i) {
        return i + 2 < stream.size() && stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1;
    };
    std::vector<uint8_t> cut;
    for (size_t i = 0; i < stream.size();) {
        if (!startCode(i) || i + 3 >= stream.size() || stream[i + 3] != 0xB6) {
            cut.push_back(stream[i++]);
            continue;
        }
        const size_t end = std::min(i + 6, stream.size());
        cut.insert(cut.end(), stream.begin() + static_cast<std::ptrdiff_t>(i),
                   stream.begin() + static_cast<std::ptrdiff_t>(end));
        for (i = end; i < stream.size() && !startCode(i);) ++i;
    }
    return cut;
}
