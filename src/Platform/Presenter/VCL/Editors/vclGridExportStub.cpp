// Stands in for the spreadsheet writer until it is merged: fails loudly.
#include "src/Platform/Presenter/VCL/Editors/vclGridExport.h"
#include "src/Platform/uException.h"

void ExportGridToXlsx(const TGridSheet&, const QString& AFileName) {
  throw EInOutError(QStringLiteral("Экспорт в файл [%1] недоступен").arg(AFileName));
}
