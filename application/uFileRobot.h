#pragma once

// The desk's two robot jobs: the file robot that takes new report files of
// the funds' folders into the journal, and the robot that sends reports and
// follows their status at the bank. Both work in the name of the robot user
// and only while that user is logged in.

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class TCollection;
class TDomain;
class TEntity;
class TUserSession;

// Every administrator of the domain gets AMessage; a notice with the same
// ALink is not made twice. True when the notice is new.
bool NotifyAdministrators(TDomain* ADomain, const QString& AMessage, const QString& ALink);

// The first session of the domain whose user has the role "Services"; none.
TUserSession* GetRobotSession(TDomain* ADomain);

// The journal's source files: the report of each file, found by its path
// without regard to case. Reports are kept by ID, so a record that goes
// meanwhile is simply not found.
class TKnownFiles {
 public:
  // Every report of the journal with a source file.
  explicit TKnownFiles(TDomain* ADomain);
  // None when the file has no report.
  TEntity* Find(const QString& APath) const;
  void Add(TEntity* AReport);
  int Count() const { return static_cast<int>(FIDs.size()); }
  // What paths are compared by.
  static QString Key(const QString& APath);

 private:
  TCollection* FReports;  // not owned
  QHash<QString, int32_t> FIDs;
};

// The file robot, run by the scheduler: once per activation slot (the
// "ActivationInterval" setting, in minutes) it walks the folders of the
// active funds. A slot that follows a handled one is scanned; after a pause
// the first slot is only recorded. Answers the seconds until the next slot.
int ProcessNewFiles(TDomain* ADomain);

// The report files of one fund's folder: new ones are taken into the
// journal, files seen before are sent, tagged files "x#tag.xtdd" are copied
// to x.xtdd in the folder "#tag" beside them. AKnownFiles learns the
// reports made.
void ProcessFundFolder(TUserSession* ASession, TKnownFiles* AKnownFiles, TEntity* AFund);

// One report file of AFund: its report is made when the journal lacks it;
// the file's marker (".log" beside it) is made on the first sight, and on a
// later one the report is sent when it is due.
void ProcessReportFile(TUserSession* ASession, TKnownFiles* AKnownFiles, TEntity* AFund, const QString& AFile);

// The sending and status robot, run by the scheduler: sends every stored
// report waiting to go (states 1 and 2, and resumes those cut off in the
// middle of sending, states 3 to 5), then asks the bank for the status of the
// reports it is processing in a background task. Answers the
// "BankAPIRequestInterval" setting in seconds.
int UpdateExistingReports(TDomain* ADomain);

// The report files ("*.xtdd", any case) of the folder ARoot, with those of
// all its subfolders when ASubfolders, in the order the file system gives,
// each folder's files before its subfolders'. Hidden entries are passed
// over; a link is followed only when it stays inside ARoot, and a folder
// reached twice is walked once. Each folder that cannot be read is handed to
// ASkipped with the reason, and the walk goes on.
QStringList ListReportFiles(const QString& ARoot, bool ASubfolders,
                            const std::function<void(const QString& APath, const QString& AReason)>& ASkipped);

// The marker of a report file: the same name with the extension ".log".
QString MarkerFileOf(const QString& AFile);
