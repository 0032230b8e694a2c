// Read before qpdf's headers when clang compiles them. qpdf 11.3's JSON.hh
// keeps a std::vector<JSON> in a type nested inside JSON itself; clang
// (14 to 16) instantiates that vector's C++20 constexpr destructor while JSON
// is still incomplete and refuses the header. We use none of qpdf's JSON:
// declaring the class without its body lets the other headers through, and
// any use of it would still fail to compile rather than misbehave.
#pragma once
#define JSON_HH
class JSON;
