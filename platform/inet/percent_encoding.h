// Percent-encoding of URL text, the one writer of "%XX" escapes in the HTTP layer: URL
// canonicalising and building (url.cpp) and the request target given to curl
// (inet_transfer.cpp) differ only in which bytes they escape.
#pragma once

#include <string>
#include <string_view>

namespace nvr::inet {

// Appends in to out with every byte for which escape(byte) is true written as '%' and two
// upper-case hex digits, and every other byte as it is.
template <class EscapePredicate>
void appendPercentEncoded(std::string& out, std::string_view in, EscapePredicate escape) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.reserve(out.size() + in.size());
    for (char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        if (escape(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
}

}  // namespace nvr::inet
