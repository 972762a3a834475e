/*
 * Text helpers for the configuration code. Decimal parsing saturates instead of overflowing, and
 * both float parsing and printf-style formatting run in the C locale whatever the process locale.
 * Fixed-size character fields are bounded, cut on UTF-8 character boundaries and sanitised before
 * they become XML attributes. setPropField and setPropInt feed those results to setProp, and fixed
 * file paths are resolved under the root prefix.
 */
#include "recorder/config/kwconf_util.h"

#include <locale.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/rootpath/root_path.h"

namespace kwconf {

namespace {

locale_t cLocale() {
    // One C locale is created on the first call and shared by every later call.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one decimal integer at *p (white space, sign, digits); false when there are no digits.
bool scanDecimal(const char*& p, long long& value) {
    const char* s = p;
    while (isBlank(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    if (!isDigit(*s)) return false;
    unsigned long long magnitude = 0;
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(LLONG_MAX) + 1 : LLONG_MAX;
    for (; isDigit(*s); ++s) {
        unsigned digit = static_cast<unsigned>(*s - '0');
        // This checks magnitude * 10 + digit <= limit without computing a product that could
        // overflow.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
        } else {
            magnitude = magnitude * 10 + digit;
        }
    }
    if (negative) {
        value = magnitude == limit ? LLONG_MIN : -static_cast<long long>(magnitude);
    } else {
        value = static_cast<long long>(magnitude);
    }
    p = s;
    return true;
}

int saturateInt(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Length of the valid UTF-8 sequence at s (at most `left` bytes), 0 when invalid.
std::size_t utf8SequenceLength(const unsigned char* s, std::size_t left) {
    unsigned char c = s[0];
    std::size_t n;
    unsigned cp;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (left < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Overlong forms, surrogates, values above U+10FFFF and U+FFFE/U+FFFF are all rejected. Lead
    // bytes C0, C1 and F5 to FF were already refused above.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    if (cp == 0xFFFE || cp == 0xFFFF) return 0;
    return n;
}

}  // namespace

std::string fixedPath(const char* path) { return nvr::rootPath(path); }

long long parseDecimal(const char* text) {
    long long value = 0;
    // Text after the number is ignored, so "12abc" gives 12. Text with no digits gives 0.
    if (!text || !scanDecimal(text, value)) return 0;
    return value;
}

int parseInt(const char* text) { return saturateInt(parseDecimal(text)); }

float parseFloat(const char* text) {
    if (!text) return 0.0f;
    // The C locale makes '.' the decimal point. Finite values beyond float range become
    // ±HUGE_VALF, and unparsable text gives 0.
    double d = strtod_l(text, nullptr, cLocale());
    if (std::isnan(d)) return static_cast<float>(d);
    if (d > FLT_MAX) return HUGE_VALF;
    if (d < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(d);
}

int parseIntList(const char* text, int* out, int max) {
    if (!text) return 0;
    int count = 0;
    long long value = 0;
    while (count < max && scanDecimal(text, value)) out[count++] = saturateInt(value);
    return count;
}

std::string formatC(const char* format, ...) {
    char buf[256];
    locale_t old = uselocale(cLocale());
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    uselocale(old);
    if (n < 0) return std::string();
    // Output longer than 255 characters is truncated to 255.
    return std::string(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n)
                                                                     : sizeof buf - 1);
}

void copyText(char* dst, std::size_t size, const char* src) {
    if (size == 0) return;
    if (!src) src = "";
    std::size_t len = strnlen(src, size);
    std::size_t n = len < size ? len : size - 1;
    // Cutting: back off from a continuation byte so no character is split.
    if (n < len) {
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    }
    std::memmove(dst, src, n);
    dst[n] = '\0';
}

std::size_t fieldLength(const char* field, std::size_t size) { return strnlen(field, size); }

std::string xmlSafeText(const char* field, std::size_t size) {
    std::size_t len = fieldLength(field, size);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(field);
    std::string out;
    out.reserve(len);
    for (std::size_t i = 0; i < len;) {
        unsigned char c = s[i];
        // Control characters other than tab, newline and CR, and each byte of an invalid sequence,
        // become '?'.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += '?';
            ++i;
            continue;
        }
        std::size_t n = utf8SequenceLength(s + i, len - i);
        if (n == 0) {
            out += '?';
            ++i;
            continue;
        }
        out.append(field + i, n);
        i += n;
    }
    return out;
}

// f stays null when the open fails, so callers must test it before reading.
InputFile::InputFile(const std::string& path) : f(std::fopen(path.c_str(), "r")) {}

InputFile::~InputFile() {
    if (f) std::fclose(f);
}

void setPropField(xmlNodePtr node, const char* name, const char* field, std::size_t size) {
    setProp(node, name, xmlSafeText(field, size).c_str());
}

void setPropInt(xmlNodePtr node, const char* name, long long value) {
    setProp(node, name, formatC("%lld", value).c_str());
}

}  // namespace kwconf
