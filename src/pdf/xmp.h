// The document's XMP packet brought up to date with the write: its
// modification and metadata dates and its producer. Internal to the PDF
// writer.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zimbrel::pdf {

// `packet` with xmp:ModifyDate and xmp:MetadataDate set to `isoDate` and
// pdf:Producer to `producer` (both escaped for XML). A property the packet
// has, as an attribute of an rdf:Description or as a text element in one,
// gets the new value in place; those it lacks are added in one
// rdf:Description of their own (with the about of the packet's first one)
// just before the end of rdf:RDF. Every other byte stays as it was, padding
// included. Namespaces are followed by their URI, whatever the prefix.
//
// An error, saying why, when the packet cannot be changed safely: not UTF-8,
// a document type declaration, tags that do not nest, no rdf:RDF or more
// than one, a property written twice, or one that holds markup or
// attributes.
// `text` with &, <, >, " and ' written as XML entities.
std::string xmlEscaped(std::string_view text);

Result<std::string> updateXmp(std::string_view packet, const std::string& isoDate, const std::string& producer);

}  // namespace zimbrel::pdf
