#pragma once
// The protocol of a rig session as an A4 PDF document: the report's texts
// laid out with Qt's PDF writer (fonts embedded, the title in the
// document's information, page numbers), the error graph drawn as vector
// graphics on a logarithmic flow axis. Both the window's "Протокол…" and
// `zt-cli packet --report` call it, so they write the same document.
//
// The interface is free of Qt, so that the command line calls it without
// a Qt header; the library behind it needs QtGui only. Without a running
// Qt application it starts one on the offscreen platform for the call.

#include "calibration/straitreport.h"

#include <string>

namespace StraitNamespace {

// The document's bytes.
std::string ReportPdf(const StraitReport& report);

} // namespace StraitNamespace
