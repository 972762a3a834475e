// URL canonicalising, cracking and building of internet.h.
#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/inet/internet.h"
#include "platform/inet/percent_encoding.h"

namespace {

// Stores the error for GetLastError-style callers and returns FALSE, so error paths fit in one
// return statement.
BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Links a scheme name, its INTERNET_SCHEME number and its default port. A port of 0, as for file,
// means no default, so InternetCreateUrl writes any nonzero port it is given.
struct Scheme {
    const char* name;
    INTERNET_SCHEME number;
    INTERNET_PORT port;
};
constexpr Scheme kSchemes[] = {
    {"http", INTERNET_SCHEME_HTTP, 80},
    {"https", INTERNET_SCHEME_HTTPS, 443},
    {"ftp", INTERNET_SCHEME_FTP, 21},
    {"file", INTERNET_SCHEME_FILE, 0},
};

// Matches without regard to case, so "HTTP" and "http" find the same entry. An unlisted scheme
// gives nullptr, and callers then use INTERNET_SCHEME_UNKNOWN and port 0.
const Scheme* schemeNamed(const std::string& name) {
    for (auto& s : kSchemes)
        if (strcasecmp(s.name, name.c_str()) == 0) return &s;
    return nullptr;
}

const Scheme* schemeNumbered(INTERNET_SCHEME number) {
    for (auto& s : kSchemes)
        if (s.number == number) return &s;
    return nullptr;
}

// Returns -1 for any character that is not a hex digit, which decode treats as "not an escape".
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns each "%" followed by two hex digits into one byte; anything else, such as "%zz", is copied
// unchanged. Example: "a%2Fb" becomes "a/b".
std::string decode(const std::string& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        int hi, lo;
        if (in[i] == '%' && i + 2 < in.size() + 0 && (hi = hexValue(in[i + 1])) >= 0 &&
            (lo = hexValue(in[i + 2])) >= 0) {
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// With ICU_ENCODE_SPACES_ONLY only ' ' is escaped. Otherwise controls, space, DEL and bytes of
// 0x80 and above are escaped, along with the listed punctuation. '%' is escaped only under
// ICU_ENCODE_PERCENT, so existing escapes survive by default.
bool unsafe(unsigned char c, DWORD flags) {
    if (flags & ICU_ENCODE_SPACES_ONLY) return c == ' ';
    if (c <= 0x20 || c >= 0x7F) return true;
    if (c == '%') return (flags & ICU_ENCODE_PERCENT) != 0;
    return std::strchr("\"<>\\^`{|}", c) != nullptr;
}

std::string encode(const std::string& in, DWORD flags) {
    std::string out;
    nvr::inet::appendPercentEncoded(out, in, [flags](unsigned char c) { return unsafe(c, flags); });
    return out;
}

// Removes "." and ".." segments from an absolute path.
std::string removeDotSegments(const std::string& path) {
    // Expects a path that starts with '/', which start = 1 skips. Example "/a/b/..": "a" is kept,
    // "b" is kept and then dropped by "..". The final ".." sets trailingSlash, so the result is
    // "/a/". "/a/.." leaves nothing kept and gives "/".
    std::vector<std::string> kept;
    size_t start = 1;
    bool trailingSlash = false;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string segment = path.substr(start, end - start);
        // A segment followed by '/' or a final "." or ".." means the result should end in '/'. A
        // final empty segment, from a path ending in '/', already produces that slash when the
        // kept parts are joined.
        trailingSlash = end < path.size() || segment == "." || segment == "..";
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (segment != ".") {
            kept.push_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (size_t i = 0; i < kept.size(); ++i) {
        out += '/';
        out += kept[i];
    }
    // The extra '/' is skipped when the last kept segment is empty, because joining has already
    // written it; this keeps "/a/c/" from becoming "/a/c//".
    if (out.empty() || (trailingSlash && !kept.empty() && !kept.back().empty())) out += '/';
    return out;
}

// The four pieces, concatenated in order, rebuild the input exactly, so InternetCrackUrl can turn
// their sizes into offsets within the caller's string.
struct Parts {
    std::string scheme;     // empty: the text is a path (with query) only
    std::string authority;  // user info, host and port
    std::string path;
    std::string extra;  // from the first '?' or '#'
};

Parts split(const std::string& url) {
    Parts parts;
    std::string rest = url;
    auto colon = url.find("://");
    if (colon != std::string::npos && colon > 0 && std::isalpha((unsigned char)url[0]) &&
        url.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") >= colon) {
        parts.scheme = url.substr(0, colon);
        rest = url.substr(colon + 3);
        auto end = rest.find_first_of("/?#");
        parts.authority = rest.substr(0, end);
        rest = end == std::string::npos ? "" : rest.substr(end);
    }
    auto extra = rest.find_first_of("?#");
    parts.path = rest.substr(0, extra);
    if (extra != std::string::npos) parts.extra = rest.substr(extra);
    return parts;
}

// Copies a cracked component as URL_COMPONENTS asks for it.
bool give(const char* urlBase, const std::string& value, size_t offset, bool inUrl, char*& target,
          DWORD& length) {
    // A length of 0 means the caller does not want this component, so nothing is touched.
    if (length == 0) return true;
    if (!target) {
        // Pointer into the caller's URL; a decoded value has no place there, so the raw span is
        // given.
        target = const_cast<char*>(urlBase) + offset;
        length = DWORD(inUrl ? value.size() : 0);
        return true;
    }
    // A caller's buffer must hold the value and its terminator; on success the length excludes the
    // terminator.
    if (value.size() + 1 > length) return false;
    std::memcpy(target, value.c_str(), value.size() + 1);
    length = DWORD(value.size());
    return true;
}

}  // namespace

// Follows the usual two-call buffer protocol. If the buffer is missing or too small, *bufferLength
// is set to the size needed including the terminator. Example: a 9-character result with a 9-byte
// buffer fails and reports 10. On success the length excludes the terminator.
BOOL InternetCanonicalizeUrl(const char* url, char* buffer, DWORD* bufferLength, DWORD flags) {
    if (!url || !bufferLength) return fail(ERROR_INVALID_PARAMETER);
    std::string input = url;
    // Decoding happens before splitting, so an escaped "%2F" becomes a path separator. It also
    // turns off re-encoding below, so the decoded text is kept.
    if (flags & ICU_DECODE) input = decode(input);
    Parts parts = split(input);
    std::string out;
    if (!parts.scheme.empty()) {
        std::string scheme = parts.scheme;
        // Only the scheme and the host are lowercased; user info keeps its case and its trailing
        // '@'. A port stays attached to the host, since digits are unaffected.
        for (auto& c : scheme) c = char(std::tolower((unsigned char)c));
        auto at = parts.authority.rfind('@');
        std::string userInfo = at == std::string::npos ? "" : parts.authority.substr(0, at + 1);
        std::string host =
            at == std::string::npos ? parts.authority : parts.authority.substr(at + 1);
        for (auto& c : host) c = char(std::tolower((unsigned char)c));
        out = scheme + "://" + userInfo + host;
        if (parts.path.empty()) parts.path = "/";
    }
    std::string path = parts.path;
    if (!(flags & ICU_NO_META) && !path.empty() && path[0] == '/') path = removeDotSegments(path);
    bool encodeAll = !(flags & ICU_NO_ENCODE) && !(flags & ICU_DECODE);
    out += encodeAll ? encode(path, flags) : path;
    // ICU_BROWSER_MODE still encodes the path but copies the query and fragment as they are.
    bool encodeExtra = encodeAll && !(flags & ICU_BROWSER_MODE);
    out += encodeExtra ? encode(parts.extra, flags) : parts.extra;

    if (!buffer || *bufferLength < out.size() + 1) {
        *bufferLength = DWORD(out.size() + 1);
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    *bufferLength = DWORD(out.size());
    return TRUE;
}

BOOL InternetCrackUrl(const char* url, DWORD urlLength, DWORD flags, URL_COMPONENTS* c) {
    if (!url || !c) return fail(ERROR_INVALID_PARAMETER);
    // A urlLength of 0 means url is NUL-terminated.
    std::string input = urlLength ? std::string(url, urlLength) : std::string(url);
    Parts parts = split(input);
    if (parts.scheme.empty()) return fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    const Scheme* scheme = schemeNamed(parts.scheme);

    // The last '@' ends the user info, and the first ':' inside it separates user from password.
    std::string user, password, hostPort = parts.authority;
    auto at = parts.authority.rfind('@');
    if (at != std::string::npos) {
        std::string info = parts.authority.substr(0, at);
        hostPort = parts.authority.substr(at + 1);
        auto colon = info.find(':');
        user = info.substr(0, colon);
        if (colon != std::string::npos) password = info.substr(colon + 1);
    }
    std::string host = hostPort, port;
    // A bracketed host such as "[::1]:8080" gives host "::1" and port "8080". Any text after ']'
    // other than ":port" makes the URL invalid.
    if (!hostPort.empty() && hostPort[0] == '[') {
        auto close = hostPort.find(']');
        if (close == std::string::npos) return fail(ERROR_INTERNET_INVALID_URL);
        host = hostPort.substr(1, close - 1);
        if (close + 1 < hostPort.size()) {
            if (hostPort[close + 1] != ':') return fail(ERROR_INTERNET_INVALID_URL);
            port = hostPort.substr(close + 2);
        }
    } else if (auto colon = hostPort.find(':'); colon != std::string::npos) {
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
    }
    // An empty host is accepted only for file URLs.
    if (host.empty() && (!scheme || scheme->number != INTERNET_SCHEME_FILE))
        return fail(ERROR_INTERNET_INVALID_URL);
    INTERNET_PORT portNumber = scheme ? scheme->port : 0;
    if (!port.empty()) {
        // Limiting the port to five digits keeps stoul from throwing or overflowing. The range
        // check then rejects values such as "99999". With no port, the scheme default is used, or
        // 0 for an unknown scheme.
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return fail(ERROR_INTERNET_INVALID_URL);
        unsigned long value = std::stoul(port);
        if (value > 65535) return fail(ERROR_INTERNET_INVALID_URL);
        portNumber = INTERNET_PORT(value);
    }
    std::string path = parts.path, extra = parts.extra;
    if (flags & ICU_DECODE) {
        path = decode(path);
        extra = decode(extra);
    } else if (flags & ICU_ESCAPE) {
        path = encode(path, 0);
        extra = encode(extra, 0);
    }
    // Only unchanged text can be pointed to inside the caller's URL; give() reports length 0 for
    // pointers into it when decoding or escaping was asked for.
    bool raw = !(flags & (ICU_DECODE | ICU_ESCAPE));

    size_t schemeAt = 0;
    size_t authorityAt = parts.scheme.size() + 3;
    size_t hostAt = authorityAt + (at == std::string::npos ? 0 : at + 1) +
                    (!hostPort.empty() && hostPort[0] == '[' ? 1 : 0);
    size_t userAt = authorityAt;
    size_t passwordAt = authorityAt + user.size() + 1;
    size_t pathAt = authorityAt + parts.authority.size();
    size_t extraAt = pathAt + parts.path.size();
    // The first component that does not fit stops the call with ERROR_INSUFFICIENT_BUFFER.
    // Components given before it stay filled.
    if (!give(url, parts.scheme, schemeAt, true, c->lpszScheme, c->dwSchemeLength) ||
        !give(url, host, hostAt, true, c->lpszHostName, c->dwHostNameLength) ||
        !give(url, user, userAt, true, c->lpszUserName, c->dwUserNameLength) ||
        !give(url, password, passwordAt, true, c->lpszPassword, c->dwPasswordLength) ||
        !give(url, path, pathAt, raw, c->lpszUrlPath, c->dwUrlPathLength) ||
        !give(url, extra, extraAt, raw, c->lpszExtraInfo, c->dwExtraInfoLength))
        return fail(ERROR_INSUFFICIENT_BUFFER);
    c->nScheme = scheme ? scheme->number : INTERNET_SCHEME_UNKNOWN;
    c->nPort = portNumber;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL InternetCreateUrl(const URL_COMPONENTS* c, DWORD flags, char* url, DWORD* urlLength) {
    if (!c || !urlLength) return fail(ERROR_INVALID_PARAMETER);
    // A null pointer gives an empty part; a length of 0 means the text is NUL-terminated.
    auto part = [](const char* s, DWORD n) {
        return s ? (n ? std::string(s, n) : std::string(s)) : "";
    };
    std::string scheme = part(c->lpszScheme, c->dwSchemeLength);
    // A scheme name, when given, takes precedence over nScheme; nScheme is used only to supply the
    // name when none is given.
    const Scheme* known = scheme.empty() ? schemeNumbered(c->nScheme) : schemeNamed(scheme);
    if (scheme.empty()) {
        if (!known) return fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        scheme = known->name;
    }
    std::string out = scheme + "://";
    std::string user = part(c->lpszUserName, c->dwUserNameLength);
    std::string password = part(c->lpszPassword, c->dwPasswordLength);
    // A password is written only together with a non-empty user name.
    if (!user.empty()) out += user + (password.empty() ? "" : ":" + password) + "@";
    out += part(c->lpszHostName, c->dwHostNameLength);
    // The port is omitted when it is 0 or equals the known scheme's default. Example: https with
    // 443 gives no port, while 8443 appends ":8443".
    if (c->nPort != 0 && (!known || c->nPort != known->port)) out += ":" + std::to_string(c->nPort);
    std::string path = part(c->lpszUrlPath, c->dwUrlPathLength);
    std::string extra = part(c->lpszExtraInfo, c->dwExtraInfoLength);
    if (flags & ICU_ESCAPE) {
        path = encode(path, 0);
        extra = encode(extra, 0);
    }
    // Path and extra are joined as given, so the caller supplies the leading '/' and the '?' or
    // '#'.
    out += path + extra;
    // Uses the same buffer protocol as InternetCanonicalizeUrl: the needed size including the
    // terminator on failure, the length without it on success.
    if (!url || *urlLength < out.size() + 1) {
        *urlLength = DWORD(out.size() + 1);
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(url, out.c_str(), out.size() + 1);
    *urlLength = DWORD(out.size());
    return TRUE;
}
