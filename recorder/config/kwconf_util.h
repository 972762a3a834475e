// Internal helpers of the configuration library: "C"-locale number parsing and printing with
// range checks, bounded text copies, the root prefix for fixed paths, and the attribute writers of
// bounded fields (the libxml2 helpers themselves are in xml_helpers.h).
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "recorder/config/xml_helpers.h"

namespace kwconf {

// A fixed absolute path of the recorder resolved under the root prefix ($NVR_ROOT).
std::string fixedPath(const char* path);

// Decimal integer as strtol(text, 0, 10) reads it (leading white space, sign, digits; no digits
// give 0), saturated at the limits of long long instead of overflowing.
long long parseDecimal(const char* text);
// The same narrowed to int by saturation, as a 32-bit strtol would give it.
int parseInt(const char* text);
// A number as strtod reads it in the "C" locale, narrowed to float (out-of-range values become
// infinities, which the check rejects); no number gives 0.
float parseFloat(const char* text);
// Decimal integers separated by optional white space, as sscanf("%d %d ...") reads them: stops at
// the first field that is not a number. Writes at most `max` values; returns how many were read.
int parseIntList(const char* text, int* out, int max);

// snprintf in the "C" locale, whatever the process locale.
std::string formatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Copies src into dst[size], cut to at most size - 1 bytes and never inside a UTF-8 sequence;
// always terminated.
void copyText(char* dst, std::size_t size, const char* src);
// Length of a text field that may lack its terminator.
std::size_t fieldLength(const char* field, std::size_t size);
// A text field made safe for an XML attribute: stops at the field's end, replaces bytes that are
// not valid UTF-8 or not XML characters by '?'.
std::string xmlSafeText(const char* field, std::size_t size);

// A stdio stream opened for reading, closed with the object; `f` is null when it did not open.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    std::FILE* f;
};

// Attribute writers beside setProp (xml_helpers.h): a text field (bounded and made safe), a
// decimal int.
void setPropField(xmlNodePtr node, const char* name, const char* field, std::size_t size);
void setPropInt(xmlNodePtr node, const char* name, long long value);

}  // namespace kwconf
