// Text measures shared by the page tasks and the assembly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zimbrel::pipeline {

// Bytes of `text` left after trimming Unicode white space at both ends.
std::size_t trimmedSize(std::string_view text);
// Characters of `text` that are not Unicode white space; a byte that is not
// valid UTF-8 counts as one.
int64_t countNonSpace(std::string_view text);

}  // namespace zimbrel::pipeline
