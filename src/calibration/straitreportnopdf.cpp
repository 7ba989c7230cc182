// A build without the window layer has no Qt to write the protocol with.

#include "calibration/straitreportpdf.h"

#include "util/sysutil.h"

namespace StraitNamespace {

std::string ReportPdf(const StraitReport&)
{
    throw Exception("Протокол в PDF недоступен: программа собрана без Qt");
}

} // namespace StraitNamespace
