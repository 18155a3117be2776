#pragma once

// A report's life on the desk: a report file becomes a journal record, is
// signed, archived and encrypted, and is handed to the bank service.

#include <QString>
#include <QStringList>

class TDomain;
class TEntity;
class TUserSession;

// The journal record for the file APath of AFund, made in one logged atomic
// modification of ASession: state 11 when the file names another fund, 10
// when its date is past the valid period, else 1. The journal keeps one
// record per file: the record it already has for APath is returned as it
// is. None when the change was refused; never raises.
TEntity* CreateNewReport(TUserSession* ASession, TEntity* AFund, const QString& APath);

// CreateNewReport for the fund whose folder holds APath. Raises for a file
// already in the journal and for a path outside every fund's folder.
TEntity* CreateReportFromFile(TUserSession* ASession, const QString& APath);

// The first fund (disabled ones too) whose root folder holds APath, the
// folders compared without regard to case; none.
TEntity* FindFundByPath(TDomain* ADomain, const QString& APath);

// Signs the source file, archives it with its signature and encrypts the
// archive; the report then points at the encrypted archive in state 2.
// False on any failure; never raises.
bool SignAndCryptReport(TUserSession* ASession, TEntity* AReport);

// Writes the ZIP archive AArchive holding AFiles, deflated, each under its
// file name. Raises on failure.
void ZipReportFiles(const QString& AArchive, const QStringList& AFiles);

// Prepares the report when it is not prepared yet (falling back to an
// encrypted archive "<name>.zip.enc" made by hand), then sends it through the
// bank service; false when there was nothing to send. A report the bank has
// a message for already (3, 4, 5) resumes at its next step and is never
// prepared again; one sent (7, 9) or of another fund (11) is left alone. The
// bank service's exceptions pass through.
bool PrepareAndSendReport(TUserSession* ASession, TEntity* AReport);
