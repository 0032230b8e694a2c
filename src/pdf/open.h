// How every document of a job is opened with qpdf: reads that a stop ends.
// qpdf rebuilds a damaged cross-reference table by reading the whole file
// line by line inside its open, where nothing else could interrupt it.
#pragma once

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>

#include <stop_token>
#include <string>

#include "base/error.h"
#include "pdf/pdf.h"

namespace zimbrel::pdf {

// Thrown from inside qpdf (out of a read of the file, a page, an object
// written) to end the work of a job that was cancelled; caught at the
// functions of pdf.h and returned as cancelledError().
struct Cancelled {};

// The error every function of pdf.h returns once a stop ended its work.
Error cancelledError();

// Throws Cancelled once a stop was requested on `stop`.
void stopPoint(const std::stop_token& stop);

// Opens the PDF at `path` into `q`, warnings kept quiet, with
// `access.password` (user or owner) when it is not empty. Every read of the
// file, in the open and after it, checks `access.stop` first and throws
// Cancelled once it was requested, so that a long open (a repair of the
// whole file) ends within a read of 10 KB. Throws qpdf's exceptions
// otherwise.
void openPdf(QPDF& q, const std::string& path, const Access& access);

}  // namespace zimbrel::pdf
