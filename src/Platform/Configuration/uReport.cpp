/*
 * Loads report templates from files and writes them back. A TRTFReport reads its template text at
 * construction and remembers whether the bytes were in the legacy code page, so Save can write
 * them back the same way. A TSysReport keeps the raw template bytes, looked up through the
 * configuration's leaf-file search under "/reports/".
 */
#include "src/Platform/Configuration/uReport.h"

#include <QFile>
#include <QFileInfo>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/uIniFile.h"
#include "src/Platform/uTextCodec.h"

TRTFReport::TRTFReport(TDefinition* AOwner, const QString& AFileName)
    : FOwner(AOwner),
      FReportName(QFileInfo(AFileName).completeBaseName()),
      FFullName(AOwner->Name() + QStringLiteral(".rep") + QFileInfo(AFileName).fileName()),
      FCaption(FReportName),
      FFileName(AFileName) {
  QFile file(AFileName);
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = file.readAll();
    // Decoded by DecodeAnsiText whatever the encoding; the byte-order and UTF-8 checks below only
    // decide how Save writes it back.
    FContent = DecodeAnsiText(bytes);
    // Windows-1251 only when the bytes start with none of the listed Unicode byte-order marks and
    // are not valid UTF-8.
    FAnsi = !bytes.startsWith("\xEF\xBB\xBF") && !bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF") &&
            !IsValidUtf8(bytes);
  }
}

void TRTFReport::Save() const {
  if (FAnsi) {
    const QByteArray bytes = EncodeWin1251(FContent);
    // The round trip catches characters the code page cannot hold; such content falls through to
    // UTF-8 instead of being written lossy.
    if (DecodeWin1251(bytes) == FContent) {
      ReplaceFileContents(FFileName, bytes);
      return;
    }
  }
  ReplaceFileContents(FFileName, FContent.toUtf8());
}

TSysReport::TSysReport(TDefinition* AOwner, const QString& AReportName, const QString& ACaption,
                       const QString& AFileName, const QString& AOutputFileMask)
    : TDefinition(AOwner->Configuration(), 0, AReportName, AOwner->Name() + QStringLiteral(".rep") + AReportName,
                  QString(), clkLibrary),
      FOwner(AOwner),
      FFileName(AFileName),
      FOutputFileMask(AOutputFileMask) {
  SetCaption(ACaption);
  const QString path = Configuration()->FindLeafFile(QStringLiteral("/reports/") + AFileName);
  // Not found: FContent stays null, so HasContent is false.
  if (path.isEmpty()) return;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    FContent = file.readAll();
    // An existing but empty file must still count as content: a null array is replaced by an
    // empty, non-null one.
    if (FContent.isNull()) FContent = QByteArray("");
  }
}
