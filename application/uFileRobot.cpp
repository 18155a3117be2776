#include "application/uFileRobot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "application/uAppClock.h"
#include "application/uAppText.h"
#include "application/uBankServiceBase.h"
#include "application/uBankServiceDemo.h"
#include "application/uCorvalisDemoScript.h"
#include "application/uManagerMail.h"
#include "application/uReportLifeCycle.h"
#include "src/Common/uDomainTask.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uLink.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uException.h"
#include "src/Platform/uMD5.h"

namespace {

constexpr int cRoleAdministrators = 1;
// The bank status of a report the bank holds and has not processed yet.
constexpr int cStatusDraft = 1;
constexpr int cStatusDelivered = 3;
constexpr int cStatusProcessing = 5;

TCollection* Reports(TDomain* ADomain) {
  return ADomain->CollectionByName(QStringLiteral("BankReports"));
}

// A date and time as whole seconds: values stored and read back may differ
// in the last bits.
int64_t Seconds(TDateTime AValue) {
  return std::llround(AValue.Value * 86400.0);
}

TDateTime FromSeconds(int64_t ASeconds) {
  return TDateTime(static_cast<double>(ASeconds) / 86400.0);
}

// --- failures of one report ---

// Every administrator of the domain gets the notification once; the same
// report failing for the same cause again makes no new one. True when the
// notification is new.
bool NotifyAdministrators(TDomain* ADomain, int32_t AReportID, const QString& ACause) {
  const QString message =
      ADomain->Translate(QStringLiteral("msgRobotSendFailed"), QStringLiteral("Отчёт ID %1 не отправлен роботом: %2"))
          .replace(QStringLiteral("%1"), QString::number(AReportID))
          .replace(QStringLiteral("%2"), ACause);
  // The link names the report and the cause, so it finds the notice again.
  return ::NotifyAdministrators(ADomain, message,
                                QStringLiteral("RobotSendFailure:%1:").arg(AReportID) + MD5Hex(ACause.toUtf8()));
}

// The fund's manager hears of a failure as often as the administrators do:
// once per report and cause.
void ReportFailure(TDomain* ADomain, int32_t AReportID, const QString& ACause) {
  ADomain->Log(QStringLiteral("Робот: отчёт ID %1 не отправлен: %2").arg(AReportID).arg(ACause), mkError);
  if (!NotifyAdministrators(ADomain, AReportID, ACause)) return;
  TCollection* reports = ADomain->CollectionByName(QStringLiteral("BankReports"));
  if (TEntity* report = reports ? reports->EntityByID(AReportID) : nullptr) NotifyFundManager(ADomain, report, ACause);
}

// A report waits to go in states 1 and 2, and a report cut off in the middle
// of sending (states 3 to 5) goes on from its state, so the bank never gets a
// second message for it.
bool IsDueForSending(int AState) {
  return AState == rssNew || AState == rssPrepared || AState == rssRESTMessageCreated ||
         AState == rssRESTSessionCreated || AState == rssFilesSent;
}

// Sends a report that waits to go. A failure touches this report only: it
// is logged and notified, and the robot goes on.
void SendDueReport(TUserSession* ASession, TEntity* AReport) {
  if (!IsDueForSending(GetReportState(AReport))) return;
  TDomain* domain = ASession->Domain();
  const int32_t id = AReport->ID();
  try {
    PrepareAndSendReport(ASession, AReport);
  } catch (const std::exception& AError) {
    ReportFailure(domain, id, ExceptionMessage(AError));
  } catch (...) {
    ReportFailure(domain, id, QStringLiteral("unknown error"));
  }
}

// --- the folder walk ---

struct TDirID {
  dev_t Dev;
  ino_t Ino;
  bool operator==(const TDirID&) const = default;
};

size_t qHash(const TDirID& AID, size_t ASeed = 0) {
  return ::qHash(static_cast<quint64>(AID.Ino), ASeed) ^ ::qHash(static_cast<quint64>(AID.Dev), ASeed);
}

bool EndsWithReportExtension(const char* AName, size_t ALength) {
  static const char cExtension[] = ".xtdd";
  constexpr size_t length = sizeof(cExtension) - 1;
  if (ALength <= length) return false;
  const char* tail = AName + ALength - length;
  for (size_t i = 0; i < length; ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != cExtension[i]) return false;
  }
  return true;
}

QString ErrorText(int AError) {
  return QString::fromLocal8Bit(std::strerror(AError));
}

// The real path of APath; empty when it cannot be resolved.
QByteArray RealPath(const QByteArray& APath) {
  char* resolved = ::realpath(APath.constData(), nullptr);
  if (!resolved) return QByteArray();
  QByteArray result(resolved);
  std::free(resolved);
  return result;
}

bool IsInside(const QByteArray& APath, const QByteArray& ARealRoot) {
  if (APath == ARealRoot) return true;
  if (ARealRoot.endsWith('/')) return APath.startsWith(ARealRoot);
  return APath.size() > ARealRoot.size() && APath.startsWith(ARealRoot) && APath[ARealRoot.size()] == '/';
}

// The folder walk of ListReportFiles.
class TFolderWalk {
 public:
  TFolderWalk(bool ASubfolders, const std::function<void(const QString&, const QString&)>& ASkipped)
      : FSubfolders(ASubfolders), FSkipped(ASkipped) {}

  QStringList Run(const QString& ARoot) {
    QString root = QDir::cleanPath(ARoot);
    const QByteArray rootPath = QFile::encodeName(root);
    FRealRoot = RealPath(rootPath);
    struct stat info {};
    if (FRealRoot.isEmpty() || ::stat(FRealRoot.constData(), &info) != 0) {
      Skip(rootPath, errno);
      return {};
    }
    if (!S_ISDIR(info.st_mode)) return {};
    FVisited.insert({info.st_dev, info.st_ino});
    std::vector<QByteArray> pending{rootPath};
    while (!pending.empty()) {
      const QByteArray folder = std::move(pending.back());
      pending.pop_back();
      std::vector<QByteArray> subfolders;
      ReadFolder(folder, subfolders);
      // Walked in the order they were listed.
      for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(std::move(*it));
    }
    return FFiles;
  }

 private:
  void Skip(const QByteArray& APath, int AError) {
    if (FSkipped) FSkipped(QFile::decodeName(APath), ErrorText(AError));
  }

  void ReadFolder(const QByteArray& AFolder, std::vector<QByteArray>& ASubfolders) {
    DIR* dir = ::opendir(AFolder.constData());
    if (!dir) {
      Skip(AFolder, errno);
      return;
    }
    const int fd = ::dirfd(dir);
    QByteArray path = AFolder;
    if (!path.endsWith('/')) path += '/';
    const qsizetype prefix = path.size();
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (!entry) {
        if (errno != 0) Skip(AFolder, errno);
        break;
      }
      const char* name = entry->d_name;
      // Hidden entries (and "." and "..") are no reports nor their folders.
      if (name[0] == '.') continue;
      const size_t length = std::strlen(name);
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat info {};
        if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : 0;
      }
      const bool isReport = EndsWithReportExtension(name, length);
      if (type == DT_REG) {
        if (!isReport) continue;
        path.truncate(prefix);
        path.append(name, static_cast<qsizetype>(length));
        FFiles << QFile::decodeName(path);
      } else if (type == DT_DIR) {
        if (!FSubfolders) continue;
        struct stat info {};
        if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !MarkVisited(info)) continue;
        path.truncate(prefix);
        path.append(name, static_cast<qsizetype>(length));
        ASubfolders.push_back(path);
      } else if (type == DT_LNK) {
        if (!isReport && !FSubfolders) continue;
        path.truncate(prefix);
        path.append(name, static_cast<qsizetype>(length));
        FollowLink(path, isReport, ASubfolders);
      }
    }
    ::closedir(dir);
  }

  // A link counts as what it points at, as long as that lies inside the
  // fund's folder; a link to a folder walked already (a parent) is passed over.
  void FollowLink(const QByteArray& APath, bool AIsReport, std::vector<QByteArray>& ASubfolders) {
    const QByteArray target = RealPath(APath);
    if (target.isEmpty()) return;  // a dangling link
    if (!IsInside(target, FRealRoot)) {
      if (FSkipped) FSkipped(QFile::decodeName(APath), QStringLiteral("ссылка ведёт за пределы папки фонда"));
      return;
    }
    struct stat info {};
    if (::stat(target.constData(), &info) != 0) return;
    if (S_ISREG(info.st_mode)) {
      if (AIsReport) FFiles << QFile::decodeName(APath);
    } else if (S_ISDIR(info.st_mode) && FSubfolders && MarkVisited(info)) {
      ASubfolders.push_back(APath);
    }
  }

  bool MarkVisited(const struct stat& AInfo) {
    const TDirID id{AInfo.st_dev, AInfo.st_ino};
    if (FVisited.contains(id)) return false;
    FVisited.insert(id);
    return true;
  }

  bool FSubfolders;
  const std::function<void(const QString&, const QString&)>& FSkipped;
  QByteArray FRealRoot;
  QSet<TDirID> FVisited;
  QStringList FFiles;
};

// --- what the file robot does with a file ---

bool CreateEmptyFile(const QString& APath) {
  QFile file(APath);
  return file.open(QIODevice::WriteOnly);
}

// The tagged file F = base + tag + ".xtdd": its copy base + ".xtdd" in the
// folder named by the tag beside it.
void ProcessTaggedFile(TUserSession* ASession, TKnownFiles* AKnownFiles, TEntity* AFund, const QString& AFile,
                       const QString& ABase, const QString& ATag, bool ASubfolders) {
  TDomain* domain = ASession->Domain();
  const QString folder = QFileInfo(AFile).path() + QLatin1Char('/') + ATag;
  const QString copy = folder + QLatin1Char('/') + ABase + QStringLiteral(".xtdd");
  if (QFileInfo(folder).isDir()) {
    // With subfolders the walk reaches the copy by itself.
    if (!ASubfolders && QFileInfo(copy).isFile()) ProcessReportFile(ASession, AKnownFiles, AFund, copy);
    return;
  }
  // The folder marks the file as copied; made first, and the copy would
  // be tried once only.
  if (!QDir().mkdir(folder)) {
    domain->Log(QStringLiteral("Робот: не удалось создать папку [%1]").arg(folder), mkError);
    return;
  }
  QFile::remove(copy);
  if (!QFile::copy(AFile, copy)) {
    domain->Log(QStringLiteral("Робот: не удалось скопировать [%1] в [%2]").arg(AFile, copy), mkError);
    return;
  }
  if (TEntity* report = CreateNewReport(ASession, AFund, copy)) AKnownFiles->Add(report);
  if (!CreateEmptyFile(MarkerFileOf(copy)))
    domain->Log(QStringLiteral("Робот: не удалось создать файл [%1]").arg(MarkerFileOf(copy)), mkError);
}

// --- the status robot ---

// A report the bank is processing whose status is due now.
bool IsDueForStatus(TEntity* AReport, TDateTime ANow, int AIntervalMinutes) {
  if (AReport->IsNew() || AReport->Deleted() || GetReportState(AReport) != rssProcessing) return false;
  TEntity* status = AReport->GetFieldEntity(QStringLiteral("Status"));
  const int id = status && !status->IsNull() ? status->ID() : 0;
  if (id >= cStatusDraft && id <= cStatusDelivered) return true;
  if (id != cStatusProcessing) return false;
  const TDateTime last = VarAsDateTime(AReport->GetFieldValue(QStringLiteral("LastRequestTime")));
  return ANow.Value > last.Value + AIntervalMinutes / 1440.0;
}

}  // namespace

// --- notices ---

bool NotifyAdministrators(TDomain* ADomain, const QString& AMessage, const QString& ALink) {
  try {
    const bool known = ADomain->NotificationByLink(ALink) != nullptr;
    TEntity* notification = ADomain->CreateNotification(AMessage, ALink);
    TCollection* users = ADomain->CollectionByName(QStringLiteral("SysUsers"));
    if (!notification || !users) return false;
    for (TCollection* collection : ADomain->CollectionsByDefinition(users->ContentDefinition()))
      for (int i = 0; i < collection->Count(); ++i) {
        TEntity* user = collection->GetEntity(i);
        if (!user->Deleted() && TUserSession::IsUserGrantedForRole(user, cRoleAdministrators))
          ADomain->NotifyUser(user, notification);
      }
    return !known;
  } catch (const std::exception& AError) {
    ADomain->Log(QStringLiteral("Notifying the administrators failed: ") + ExceptionMessage(AError), mkError);
  }
  return false;
}

// --- the robot's session ---

TUserSession* GetRobotSession(TDomain* ADomain) {
  TUserSessions* sessions = ADomain ? ADomain->Sessions() : nullptr;
  for (int i = 0; sessions && i < sessions->Count(); ++i) {
    TUserSession* session = sessions->GetSession(i);
    if (session && TUserSession::IsUserGrantedForRole(session->CurrentUser(), cRoleServices)) return session;
  }
  return nullptr;
}

// --- known files ---

TKnownFiles::TKnownFiles(TDomain* ADomain) : FReports(Reports(ADomain)) {
  for (int i = 0; FReports && i < FReports->Count(); ++i) Add(FReports->GetEntity(i));
}

QString TKnownFiles::Key(const QString& APath) {
  return QDir::cleanPath(APath.trimmed()).toCaseFolded();
}

void TKnownFiles::Add(TEntity* AReport) {
  if (!AReport || AReport->Deleted()) return;
  const QString source = FieldString(AReport, "SourceFile").trimmed();
  if (source.isEmpty()) return;
  // The first record of a file is its report.
  FIDs.insert(Key(source), AReport->ID());
}

TEntity* TKnownFiles::Find(const QString& APath) const {
  auto it = FIDs.constFind(Key(APath));
  if (it == FIDs.constEnd() || !FReports) return nullptr;
  TEntity* report = FReports->EntityByID(*it);
  return report && !report->Deleted() ? report : nullptr;
}

// --- the file robot ---

QString MarkerFileOf(const QString& AFile) {
  return ChangeFileExt(AFile, QStringLiteral(".log"));
}

QStringList ListReportFiles(const QString& ARoot, bool ASubfolders,
                            const std::function<void(const QString& APath, const QString& AReason)>& ASkipped) {
  return TFolderWalk(ASubfolders, ASkipped).Run(ARoot);
}

int ProcessNewFiles(TDomain* ADomain) {
  if (!ADomain) return 0;
  // The slot of now: P seconds long, counted from midnight.
  const int64_t period =
      int64_t(std::max(1, VarAsInteger(ADomain->GetConstant(QStringLiteral("ActivationInterval"))))) * 60;
  const TDateTime now = AppNow();
  int hour = 0, minute = 0, second = 0, msec = 0;
  DecodeTime(now, hour, minute, second, msec);
  const int64_t sinceMidnight = hour * 3600 + minute * 60 + second;
  const int64_t slot = Seconds(DateOf(now)) + sinceMidnight - sinceMidnight % period;
  const int64_t nextInMs = (sinceMidnight - sinceMidnight % period + period) * 1000 - (sinceMidnight * 1000 + msec);
  // 0 would mean the job's period: the next slot is never missed by more
  // than a second.
  const int result = static_cast<int>(std::max<int64_t>(1, nextInMs / 1000));

  TUserSession* robot = GetRobotSession(ADomain);
  if (!robot) return result;
  const int64_t last = Seconds(VarAsDateTime(ADomain->GetConstant(QStringLiteral("LastActivationTime"))));
  if (last == slot) return result;
  // A later value (a clock put back) is replaced too: otherwise the robot
  // would wait until the clock passes it again.
  TCollection* constants = ADomain->CollectionByName(QStringLiteral("SysConstants"));
  TEntity* settings = constants ? constants->First() : nullptr;
  if (!settings) return result;
  const bool recorded = robot->AtomicModification(
      [&](TChangeHolder* AHolder) {
        AHolder->SetFieldValue(settings, QStringLiteral("LastActivationTime"), FromSeconds(slot));
        return true;
      },
      nullptr, true);
  // A slot that could not be recorded would be scanned again and again.
  if (!recorded || last != slot - period) return result;

  TKnownFiles known(ADomain);
  // Taken first: the scan's changes may bring in other workstations' ones.
  TCollection* funds = ADomain->CollectionByName(QStringLiteral("MutualFunds"));
  std::vector<int32_t> fundIDs;
  for (int i = 0; funds && i < funds->Count(); ++i) fundIDs.push_back(funds->GetEntity(i)->ID());
  for (const int32_t id : fundIDs) {
    TEntity* fund = funds->EntityByID(id);
    if (!fund || fund->Deleted() || VarAsBoolean(fund->GetFieldValue(QStringLiteral("Disabled")))) continue;
    if (GetRobotSession(ADomain) != robot) break;  // the robot logged out meanwhile
    ProcessFundFolder(robot, &known, fund);
  }
  return result;
}

void ProcessFundFolder(TUserSession* ASession, TKnownFiles* AKnownFiles, TEntity* AFund) {
  TDomain* domain = ASession->Domain();
  const QString root = FieldString(AFund, "RootFolder").trimmed();
  if (root.isEmpty() || !QFileInfo(root).isDir()) return;
  const bool subfolders = VarAsBoolean(AFund->GetFieldValue(QStringLiteral("NeedScanSubfolders")));
  const QString fundName = FieldString(AFund, "Name");
  const QStringList files =
      ListReportFiles(root, subfolders, [domain, &fundName](const QString& APath, const QString& AReason) {
        domain->Log(QStringLiteral("Робот: фонд [%1], пропущено [%2]: %3").arg(fundName, APath, AReason), mkError);
      });
  static const QRegularExpression cTagged(QStringLiteral("^([^#]*)(#\\S+)\\.xtdd$"),
                                          QRegularExpression::CaseInsensitiveOption);
  // The fund may go meanwhile (another workstation's change brought in).
  const TLinkRef fund = AFund->GetLink();
  for (const QString& file : files) {
    TEntity* current = fund.Owner();
    if (!current || current->Deleted()) return;
    try {
      const QRegularExpressionMatch tagged = cTagged.match(QFileInfo(file).fileName());
      if (tagged.hasMatch())
        ProcessTaggedFile(ASession, AKnownFiles, current, file, tagged.captured(1).trimmed(),
                          tagged.captured(2).trimmed(), subfolders);
      else
        ProcessReportFile(ASession, AKnownFiles, current, file);
    } catch (const std::exception& AError) {
      domain->Log(QStringLiteral("Робот: файл [%1]: %2").arg(file, ExceptionMessage(AError)), mkError);
    }
  }
}

void ProcessReportFile(TUserSession* ASession, TKnownFiles* AKnownFiles, TEntity* AFund, const QString& AFile) {
  TEntity* report = AKnownFiles ? AKnownFiles->Find(AFile) : nullptr;
  if (!report) {
    report = CreateNewReport(ASession, AFund, AFile);
    if (report && AKnownFiles) AKnownFiles->Add(report);
  }
  const QString marker = MarkerFileOf(AFile);
  if (!QFileInfo::exists(marker)) {
    if (!CreateEmptyFile(marker))
      ASession->Domain()->Log(QStringLiteral("Робот: не удалось создать файл [%1]").arg(marker), mkError);
  } else if (report) {
    SendDueReport(ASession, report);
  }
}

// --- the sending and status robot ---

int UpdateExistingReports(TDomain* ADomain) {
  if (!ADomain) return 0;
  const int interval = std::max(1, VarAsInteger(ADomain->GetConstant(QStringLiteral("BankAPIRequestInterval"))));
  const int result = interval * 60;
  TUserSession* robot = GetRobotSession(ADomain);
  TCollection* reports = Reports(ADomain);
  if (!robot || !reports) return result;

  // Taken first: sending may bring in other workstations' changes.
  std::vector<int32_t> due;
  for (int i = 0; i < reports->Count(); ++i) {
    TEntity* report = reports->GetEntity(i);
    if (!report->IsNew() && !report->Deleted() && IsDueForSending(GetReportState(report))) due.push_back(report->ID());
  }
  for (const int32_t id : due) {
    TEntity* report = reports->EntityByID(id);
    if (!report || report->Deleted()) continue;
    if (GetRobotSession(ADomain) != robot) return result;
    SendDueReport(robot, report);
  }

  // The status requests' reports are chosen here, on the main thread: the
  // task must not walk the journal while the main thread changes it.
  const TDateTime now = AppNow();
  std::vector<int32_t> checked;
  for (int i = 0; i < reports->Count(); ++i)
    if (IsDueForStatus(reports->GetEntity(i), now, interval)) checked.push_back(reports->GetEntity(i)->ID());
  if (checked.empty()) return result;
  TBankServiceBase* bank = BankServiceOf(ADomain);
  if (!bank) return result;
  RunDomainTask(robot, [ADomain, robot, bank, checked](TDomainTask* ATask) {
    for (const int32_t id : checked) {
      if (ATask->IsCancelled()) return;
      TEntity* report = nullptr;
      ATask->SafeInvoke([&] {
        TCollection* collection = Reports(ADomain);
        report = collection ? collection->EntityByID(id) : nullptr;
      });
      if (!report) continue;
      // One report's failure leaves the others' requests.
      try {
        bank->CheckReportStatus(ATask, robot, report);
      } catch (const std::exception& AError) {
        if (ATask->IsCancelled()) return;
        const QString cause = ExceptionMessage(AError);
        ATask->SafeInvoke([ADomain, id, &cause] {
          ADomain->Log(QStringLiteral("Робот: статус отчёта ID %1 не получен: %2").arg(id).arg(cause), mkError);
        });
      }
    }
  });
  return result;
}
