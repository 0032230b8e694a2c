// The XMP side of PDF/A: the packet a PDF/A-2b output gets, made from the
// Info dictionary so that both say the same, and the check that they do.
// Internal to the PDF writer and its PDF/A check.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPDFObjectHandle;

namespace zimbrel::pdf {

// The Info entries PDF/A ties to XMP, by key ("/Title"...), as UTF-8.
using InfoEntries = std::map<std::string, std::string>;
InfoEntries infoEntries(QPDFObjectHandle info);

// A PDF date ("D:YYYYMMDDHHmmSSOHH'mm'", every part after the year
// optional) or an XMP date ("YYYY-MM-DDThh:mm:ss+hh:mm", the same) as
// seconds since 1970 in UTC; nothing when it does not read as one.
std::optional<long long> pdfDateSeconds(std::string_view date);
std::optional<long long> isoDateSeconds(std::string_view date);

// The keys of `info` whose XMP property in `packet` is missing or says
// something else (dates compared as instants).
std::vector<std::string> infoOutOfStep(const InfoEntries& info, std::string_view packet);

// A whole packet claiming PDF/A-2b that says what `info` says, with
// xmp:MetadataDate `isoNow`, padded for a later edit in place.
std::string pdfaPacket(const InfoEntries& info, const std::string& isoNow);

}  // namespace zimbrel::pdf
