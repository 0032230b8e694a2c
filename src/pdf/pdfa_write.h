// The writer's PDF/A steps, on a document opened and given its layers.
// Internal to the PDF writer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pdf/pdfa.h"

class QPDF;
class QPDFObjectHandle;

namespace zimbrel::pdf {

// Makes `q` a PDF/A-2b document where that needs no redrawing (see
// pdf::write) and gives the rules it still breaks; `isoNow` is the instant
// of the write as XMP writes it. Info must already hold the producer and
// dates of the write.
std::vector<PdfaFault> makePdfa(QPDF& q, const std::string& isoNow);

// What a stream decoded to: whole, past the limit it was given (what was
// decoded up to it is dropped: a deflate bomb is never held decoded), or not
// at all (not a stream, or a filter qpdf cannot undo).
enum class Decoded : uint8_t { whole, tooLong, failed };
// The stream's data decoded into `out`, up to `limit` bytes. Defined with
// the check.
Decoded decodeBounded(QPDFObjectHandle s, std::size_t limit, std::string& out);
// True when `s` decodes whole to at most `limit` bytes, into `out`.
bool decodedUpTo(QPDFObjectHandle s, std::size_t limit, std::string& out);

// The reason word of Written::pdfaRefused for `faults` (not empty).
std::string pdfaRefusal(const std::vector<PdfaFault>& faults);

}  // namespace zimbrel::pdf
