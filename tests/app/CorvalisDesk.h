#pragma once

// The reporting desk as the program runs it: the "CorvalisDemo"
// configuration declared by its script, and a domain started on a SQLite
// file in a temp folder, with its default records. The desk's clock is the
// test's, and the folders, format settings and script registry are put
// back afterwards.

#include <gtest/gtest.h>

#include <QString>
#include <memory>

#include "application/uCorvalisDemoScript.h"
#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Domain/uCollection.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/uDateUtils.h"
#include "src/Platform/uPaths.h"
#include "support/DeskFixture.h"
#include "support/TestEnv.h"
#include "support/TestGuards.h"

class TCorvalisDeskTest : public TDeskFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A start of the program on the test's folder: the domain created, its
  // storage opened and run. A second call is the next start on the same data.
  TDomain* Start();
  void Stop();

  TConfiguration* Configuration() const { return FConfigurations->GetByName(QStringLiteral("CorvalisDemo")); }
  TCorvalisDemoScript* Script() const;
  TCollection* Coll(const QString& AName) const { return FDomain->CollectionByName(AName); }
  QString WorkDir() const { return FTemp.Path() + QStringLiteral("/solutions/corvalisdemo"); }
  // A folder for report files and receipts.
  QString FilesDir() const;

  // The desk's clock reads this.
  void SetNow(TDateTime ANow) { FNow = ANow; }
  static TDateTime At(int AYear, int AMonth, int ADay, int AHour = 12, int AMinute = 0) {
    return EncodeDateTime(AYear, AMonth, ADay, AHour, AMinute, 0, 0);
  }

  // Changes made by the domain's own session, applied and stored.
  bool Modify(const std::function<void(TChangeHolder*)>& AChange, TUserSession* ASession = nullptr);
  // A new stored record with these values ("Name", "RegID", ...).
  TEntity* Add(const QString& ACollection, const QList<QPair<QString, Variant>>& AValues,
               TUserSession* ASession = nullptr);
  // An employee who can log in.
  TEntity* AddEmployee(const QString& ALogin, const QString& APassword);
  TUserSession* LoginAs(const QString& ALogin, const QString& APassword);
  // An active fund (not Disabled).
  TEntity* AddFund(const QString& AName, const QString& ARegID = QStringLiteral("0001-00000001"),
                   const QString& AFullName = QString());
  // A journal record as the desk makes it from a file: SourceFile set, then Fund.
  TEntity* AddReport(const QString& ASourceFile, TEntity* AFund, TUserSession* ASession = nullptr);
  // Writes a report file (see WriteReportFile) in FilesDir.
  QString WriteReport(const QString& AName, const QString& AOutgoingNumber, const QString& AFileDate,
                      const QString& AReportDate, const QString& AFundID = QStringLiteral("0001-00000001"));

  TDateTime FNow;
  std::unique_ptr<TDomain> FDomain;
};

// A report file as the form software writes it; an element whose text is
// empty is left out.
QByteArray ReportFileXml(const QString& AOutgoingNumber, const QString& AOutgoingDate, const QString& AFileDate,
                         const QString& AFundID, const QString& AReportDate);
