#include "application/uReportLifeCycle.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <vector>

#include "application/uAppText.h"
#include "application/uBankServiceBase.h"
#include "application/uBankServiceDemo.h"
#include "application/uCorvalisDemoScript.h"
#include "application/uCryptoARMService.h"
#include "application/uCryptoSupport.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/uException.h"

namespace {

QString Text(TDomain* ADomain, const char* AKey, const char* ADefault) {
  const QString text = QString::fromUtf8(ADefault);
  return ADomain ? ADomain->Translate(QLatin1String(AKey), text) : text;
}

// A folder path to compare: cleaned, lower-cased, ending in "/".
QString FolderKey(const QString& AFolder) {
  QString key = QDir::cleanPath(AFolder.trimmed()).toLower();
  if (!key.endsWith(QLatin1Char('/'))) key += QLatin1Char('/');
  return key;
}

// The journal's record for the file APath, or none.
TEntity* KnownReport(TUserSession* ASession, TCollection* AReports, const QString& APath) {
  for (TEntity* report : AReports->Find(ASession, QStringLiteral("SourceFile=:FilePath"), {APath}))
    if (!report->Deleted()) return report;
  return nullptr;
}

// Sending starts over (signing first) only from these states; once the bank
// has a message for the report (3, 4, 5, 7, 9) a new preparation would make
// it send a second one, and a report of another fund (11) is never sent.
bool NeedsPreparation(int AState) {
  return AState == rssNew || AState == rssError || AState == rssAbsentInBank || AState == rssOverdued;
}

// A prepared report is sent as it is; 3, 4 and 5 go on from the step after
// the last one done, with the message they have.
bool ResumesAtTheBank(int AState) {
  return AState == rssPrepared || AState == rssRESTMessageCreated || AState == rssRESTSessionCreated ||
         AState == rssFilesSent;
}

struct TZipFree {
  void operator()(zip_t* AZip) const { zip_discard(AZip); }
};
struct TZipSourceFree {
  void operator()(zip_source_t* ASource) const { zip_source_free(ASource); }
};

[[noreturn]] void ZipFail(const QString& AArchive, const QString& AReason) {
  throw Exception(QStringLiteral("Не удалось создать архив [%1]: %2").arg(AArchive, AReason));
}

QString ZipError(zip_error_t* AError) {
  return QString::fromLocal8Bit(zip_error_strerror(AError));
}

// Frees what a libzip error record may have allocated for its text.
struct TZipErrorGuard {
  zip_error_t* Error;
  ~TZipErrorGuard() { zip_error_fini(Error); }
};

// The archive built in memory: nothing lands on disk before it is whole.
QByteArray BuildZip(const QString& AArchive, const QStringList& AFiles) {
  zip_error_t error;
  zip_error_init(&error);
  TZipErrorGuard errorGuard{&error};
  std::unique_ptr<zip_source_t, TZipSourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer) ZipFail(AArchive, ZipError(&error));
  // The archive takes its own reference; ours keeps the written bytes.
  zip_source_keep(buffer.get());
  std::unique_ptr<zip_t, TZipFree> zip(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
  if (!zip) {
    zip_source_free(buffer.get());
    ZipFail(AArchive, ZipError(&error));
  }
  // The contents must outlive the archive until it is closed.
  std::vector<QByteArray> contents;
  contents.reserve(static_cast<size_t>(AFiles.size()));
  for (const QString& fileName : AFiles) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) ZipFail(AArchive, fileName + QStringLiteral(": ") + file.errorString());
    contents.push_back(file.readAll());
    if (file.error() != QFileDevice::NoError) ZipFail(AArchive, fileName + QStringLiteral(": ") + file.errorString());
    const QByteArray& bytes = contents.back();
    zip_source_t* source = zip_source_buffer(zip.get(), bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
    if (!source) ZipFail(AArchive, QString::fromLocal8Bit(zip_strerror(zip.get())));
    const zip_int64_t index =
        zip_file_add(zip.get(), QFileInfo(fileName).fileName().toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      ZipFail(AArchive, QString::fromLocal8Bit(zip_strerror(zip.get())));
    }
    if (zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
      ZipFail(AArchive, QString::fromLocal8Bit(zip_strerror(zip.get())));
  }
  if (zip_close(zip.get()) != 0) ZipFail(AArchive, QString::fromLocal8Bit(zip_strerror(zip.get())));
  zip.release();  // closed: zip_close freed it

  QByteArray bytes;
  zip_stat_t stat;
  if (zip_source_stat(buffer.get(), &stat) != 0 || zip_source_open(buffer.get()) != 0)
    ZipFail(AArchive, ZipError(zip_source_error(buffer.get())));
  bytes.resize(static_cast<qsizetype>(stat.size));
  const zip_int64_t read = zip_source_read(buffer.get(), bytes.data(), stat.size);
  zip_source_close(buffer.get());
  if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
    ZipFail(AArchive, ZipError(zip_source_error(buffer.get())));
  return bytes;
}

}  // namespace

TEntity* CreateNewReport(TUserSession* ASession, TEntity* AFund, const QString& APath) {
  TDomain* domain = ASession ? ASession->Domain() : nullptr;
  if (!domain) return nullptr;
  try {
    TCollection* reports = domain->CollectionByName(QStringLiteral("BankReports"));
    // One record per file: a run that stopped after the record was stored
    // finds it here instead of making a second one.
    if (TEntity* known = KnownReport(ASession, reports, APath)) return known;
    TEntity* report = nullptr;
    const bool done = ASession->AtomicModification([&](TChangeHolder* AHolder) {
      report = reports->CreateNewEntity(AHolder);
      AHolder->SetFieldValue(report, QStringLiteral("SourceFile"), APath);
      AHolder->SetFieldEntity(report, QStringLiteral("Fund"), AFund ? AFund : NullEntity());
      const QString fileFund = FieldString(report, "FundID").trimmed();
      const QString fundID = AFund && !AFund->IsNull() ? FieldString(AFund, "RegID").trimmed() : QString();
      if (!fileFund.isEmpty() && !fundID.isEmpty() && !SameTextAscii(fileFund, fundID))
        AHolder->SetFieldState(report, QStringLiteral("State"), rssOtherFundBinding);
      else if (!IsWithinValidPeriod(domain, VarAsDateTime(report->GetFieldValue(QStringLiteral("ReportDate")))))
        AHolder->SetFieldState(report, QStringLiteral("State"), rssOverdued);
      return true;
    });
    return done ? report : nullptr;
  } catch (const std::exception& e) {
    domain->Log(QStringLiteral("Error: ") + ExceptionMessage(e), mkError);
    return nullptr;
  }
}

TEntity* FindFundByPath(TDomain* ADomain, const QString& APath) {
  TCollection* funds = ADomain ? ADomain->CollectionByName(QStringLiteral("MutualFunds")) : nullptr;
  if (!funds) return nullptr;
  const QString path = QDir::cleanPath(APath.trimmed()).toLower();
  for (int i = 0; i < funds->Count(); ++i) {
    TEntity* fund = funds->GetEntity(i);
    if (fund->Deleted()) continue;
    const QString root = FieldString(fund, "RootFolder");
    if (root.trimmed().isEmpty()) continue;
    // A whole folder: the root "/funds/a" does not hold "/funds/ab/x.xtdd".
    if (path.startsWith(FolderKey(root))) return fund;
  }
  return nullptr;
}

TEntity* CreateReportFromFile(TUserSession* ASession, const QString& APath) {
  TDomain* domain = ASession ? ASession->Domain() : nullptr;
  if (!domain) return nullptr;
  TCollection* reports = domain->CollectionByName(QStringLiteral("BankReports"));
  if (TEntity* known = KnownReport(ASession, reports, APath))
    throw Exception(FillIn(Text(domain, "msgReportFileKnown", "Файл [%s] уже есть в системе, идентификатор %d"),
                           {APath, QString::number(known->ID())}));
  TEntity* fund = FindFundByPath(domain, APath);
  if (!fund)
    throw Exception(
        FillIn(Text(domain, "msgReportFileNoFund", "Путь к файлу [%s] не привязан ни к одному ПИФу"), {APath}));
  return CreateNewReport(ASession, fund, APath);
}

void ZipReportFiles(const QString& AArchive, const QStringList& AFiles) {
  const QByteArray bytes = BuildZip(AArchive, AFiles);
  // Written under a temporary name and renamed when whole: a run killed
  // meanwhile leaves no archive that a later run would take as complete.
  crypto::TAtomicOutput output(AArchive);
  if (!output.IsOpen() || !output.Write(bytes) || !output.Commit()) ZipFail(AArchive, output.Error());
}

bool SignAndCryptReport(TUserSession* ASession, TEntity* AReport) {
  TDomain* domain = ASession ? ASession->Domain() : nullptr;
  if (!domain || !AReport || AReport->IsNull()) return false;
  const QString source = FieldString(AReport, "SourceFile").trimmed();
  if (source.isEmpty() || !QFileInfo(source).isFile()) return false;
  const QString profile = VarToStr(domain->GetConstant(QStringLiteral("CryptoARMProfile"))).trimmed();
  if (profile.isEmpty()) return false;
  try {
    auto* crypto = dynamic_cast<TCryptoARMService*>(domain->ResolveExtension(QStringLiteral("CryptoService")));
    if (!crypto) return false;
    const QString signature = crypto->SignFile(profile, source);
    const QString archive = ChangeFileExt(source, QStringLiteral(".zip"));
    ZipReportFiles(archive, {source, signature});
    const QString package = crypto->EncryptFile(profile, archive);
    return ASession->AtomicModification([&](TChangeHolder* AHolder) {
      AHolder->SetFieldValue(AReport, QStringLiteral("ReportFile"), package);
      AHolder->SetFieldState(AReport, QStringLiteral("State"), rssPrepared);
      return true;
    });
  } catch (const std::exception& e) {
    // What was written stays; the next preparation writes it anew.
    domain->Log(QStringLiteral("Error: ") + ExceptionMessage(e), mkError);
    return false;
  }
}

bool PrepareAndSendReport(TUserSession* ASession, TEntity* AReport) {
  TDomain* domain = ASession ? ASession->Domain() : nullptr;
  if (!domain || !AReport || AReport->IsNull()) return false;
  TBankServiceBase* bank = BankServiceOf(domain);
  if (!bank) return false;
  const int state = GetReportState(AReport);
  if (NeedsPreparation(state)) {
    if (!SignAndCryptReport(ASession, AReport)) {
      // An encrypted archive prepared by hand is sent as it is. The signing
      // service and ZipReportFiles write every file under a temporary name
      // and rename it when whole, so a file of this name is never one that a
      // killed run left half-written.
      const QString package = ChangeFileExt(FieldString(AReport, "SourceFile").trimmed(), QStringLiteral(".zip.enc"));
      if (!QFileInfo(package).isFile()) return false;
      ASession->AtomicModification(
          [&](TChangeHolder* AHolder) {
            AHolder->SetFieldValue(AReport, QStringLiteral("ReportFile"), package);
            return true;
          },
          nullptr, true);
    }
  } else if (!ResumesAtTheBank(state)) {
    return false;
  }
  bank->SendPreparedReport(ASession, AReport);
  return true;
}
