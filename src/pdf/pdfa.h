// PDF/A: our own check of the archive rules a written PDF must keep, and the
// claim a document's XMP packet makes. No validator is at hand, so the rules
// we rely on are written down here, one name each; the writer runs the same
// check on a document before it claims PDF/A-2b, and the tests run it on
// every PDF/A output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

class QPDF;

namespace zimbrel::pdf {

// The part and conformance level an XMP packet claims with the pdfaid
// namespace (as attributes or as elements, whatever the prefix): part 0
// when it claims none.
struct PdfaClaim {
  int part = 0;
  std::string conformance;  // "B", "A", "U" as written
};
PdfaClaim pdfaClaim(std::string_view packet);

// One broken rule: its name (a word of kPdfaRules) and where it was seen.
struct PdfaFault {
  std::string rule;
  std::string where;
};

// Every rule the check knows, by name. Some hold for every part, some for
// part 1 only (whose files are PDF 1.4: no object or cross-reference
// streams, no transparency, no optional content, no JPEG 2000, no embedded
// files at all), some for parts 2 and 3:
//   header          %PDF-1.n with n at most 4 (part 1) or 7, then a comment
//                   of at least four bytes above 127
//   trailer-id      the trailer has an /ID
//   encrypt         the trailer has no /Encrypt
//   xref-stream     (part 1) the last cross-reference section is a table
//   object-stream   (part 1) no object lies in an object stream
//   metadata        the catalog's /Metadata is an unfiltered /Type /Metadata
//                   /Subtype /XML stream
//   xpacket         its xpacket header has no bytes= nor encoding=
//   pdfaid          the packet claims the part checked, with a known level
//   info-sync       Info's Title, Author, Subject, Keywords, Creator,
//                   Producer, CreationDate and ModDate each equal their XMP
//                   property (dc:title, dc:creator, dc:description,
//                   pdf:Keywords, xmp:CreatorTool, pdf:Producer,
//                   xmp:CreateDate, xmp:ModifyDate; dates as instants)
//   output-intent   a /GTS_PDFA1 output intent has an ICC profile stream
//                   whose /N is 1, 3 or 4, and every output intent's profile
//                   is the same object
//   device-color    DeviceRGB, DeviceCMYK (in resources, images and the
//                   operators rg/RG and k/K) only with an intent of that
//                   space; DeviceGray only with an intent
//   font-embedded   every font but Type 3 has its program in its descriptor
//   javascript      no JavaScript: no /JavaScript name tree, no JavaScript
//                   action
//   action          no Launch, Sound, Movie, ResetForm, ImportData, Hide,
//                   SetOCGState, Rendition, Trans or GoTo3DView action, no
//                   named action but the four page moves
//   additional-actions  no /AA in the catalog, pages, annotations or fields
//   embedded-file   (part 2) every embedded file is itself a PDF/A file;
//                   (part 1) none at all
//   annotation-type no Sound, Movie, Screen, 3D or RichMedia annotation (and
//                   in part 1 no FileAttachment)
//   annotation-flags every annotation but a Popup has the Print flag and none
//                   of Invisible, Hidden, NoView, ToggleNoView
//   annotation-appearance every annotation but a Popup or Link with an area
//                   has a normal appearance
//   form            the form has no /XFA and no /NeedAppearances true
//   lzw             no stream is LZW-compressed
//   external-stream no stream keeps its data in a file (/F, /FFilter,
//                   /FDecodeParms)
//   interpolate     no image asks for /Interpolate true
//   alternates      no image has /Alternates, no XObject an /OPI
//   postscript      no PostScript XObject nor form with /Subtype2 /PS or /PS
//   graphics-state  no /TR, no /TR2 other than /Default, no /HTP, standard
//                   blend modes only
//   transparency    (part 1) no soft mask, no constant alpha below 1, no
//                   transparency group
//   jpx             (part 1) no JPEG 2000 image
//   optional-content (part 1) no /OCProperties
inline constexpr const char* kPdfaRules[] = {
    "header",
    "trailer-id",
    "encrypt",
    "xref-stream",
    "object-stream",
    "metadata",
    "xpacket",
    "pdfaid",
    "info-sync",
    "output-intent",
    "device-color",
    "font-embedded",
    "javascript",
    "action",
    "additional-actions",
    "embedded-file",
    "annotation-type",
    "annotation-flags",
    "annotation-appearance",
    "form",
    "lzw",
    "external-stream",
    "interpolate",
    "alternates",
    "postscript",
    "graphics-state",
    "transparency",
    "jpx",
    "optional-content",
};

// The rules that a document's objects break, as the writer sees them before
// it writes (none of the file's own layout: header, cross-reference, object
// streams), checked for `part` (1, 2 or 3).
std::vector<PdfaFault> pdfaObjectFaults(QPDF& q, int part);

// The PDF/A part the XMP packet of `q`'s catalog claims; 0 for none, or for
// a packet that does not decode to at most 4 MB.
int claimedPart(QPDF& q);

// Checks the file at `path` against every rule for the part its XMP claims
// (part 2 when `part` is 0 and it claims none, so that a file that should
// claim it fails "pdfaid"); `part` other than 0 checks that part whatever
// the file claims. An error when the file does not open.
Result<std::vector<PdfaFault>> checkPdfa(const std::string& path, int part = 0);

// The faults as lines "rule: where".
std::string describe(const std::vector<PdfaFault>& faults);

}  // namespace zimbrel::pdf
