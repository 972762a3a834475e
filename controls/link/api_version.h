// The recorder's remote API version as a number: the product information's version text read as
// major times 100 plus minor.
#pragma once

#include <string>

// "1.3" reads as 1.30; major and minor are the leading digits of the first two dot-separated
// parts (minor 0 when there is no second part; further parts are ignored). So "1.3" and "1.30"
// give 130, "1.29" 129, "2" and "2.0" 200, "1.4" 104.
int apiVersionOf(const std::string& text);
