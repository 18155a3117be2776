#pragma once

// Two workstations as two processes on one database, each making random
// creations, edits and deletions of the shared cards; afterwards both, and a
// third domain that loads the database afresh, must hold the same cards, and
// every card must hold what was committed last to it.

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <functional>
#include <memory>
#include <set>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Script/uScript.h"
#include "src/Platform/uPaths.h"
#include "src/Platform/uSettings.h"
#include "support/RunDesk.h"
#include "support/TestEnv.h"
#include "support/TestGuards.h"

struct TWorkstationOutput {
  struct TLast {
    int ChangeID = 0;
    QString Name;
    int Qty = 0;
  };
  QMap<int, TLast> Last;
  std::set<int> Deleted;
  QStringList Cards;
};

inline TWorkstationOutput ParseWorkstationOutput(const QByteArray& AOutput) {
  TWorkstationOutput result;
  for (const QString& line : QString::fromUtf8(AOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList words = line.split(QLatin1Char(' '));
    if (words[0] == QLatin1String("last") && words.size() == 5)
      result.Last[words[1].toInt()] = {words[2].toInt(), words[3], words[4].toInt()};
    else if (words[0] == QLatin1String("deleted") && words.size() == 2)
      result.Deleted.insert(words[1].toInt());
    else if (words[0] == QLatin1String("card"))
      result.Cards << line.mid(5);
  }
  return result;
}

// AConfigure writes a workstation's storage settings.
inline void CheckTwoWorkstations(const std::function<void(TSettings*)>& AConfigure, int AEdits) {
  TPathsGuard paths;
  TTempFolder temp;
  const auto prepare = [&](const QString& AName) {
    const QString solutions = temp.Path() + QLatin1Char('/') + AName + QStringLiteral("/solutions/");
    QDir().mkpath(solutions + QStringLiteral("rundesk"));
    TIniSettings settings(solutions + QStringLiteral("rundesk/settings.ini"));
    AConfigure(&settings);
    settings.SetValue(QStringLiteral("Core"), QStringLiteral("EnvironmentID"), QStringLiteral("{%1}").arg(AName));
    return solutions;
  };
  TScript::ClearScripts();
  RegisterRunDesk();
  std::unique_ptr<TConfigurations> configurations = CreateRunDeskConfigurations();
  TConfiguration* configuration = configurations->GetByName(QStringLiteral("rundesk"));
  const auto domainAt = [&](const QString& AName) {
    ConfigurationsDir = DomainsDir = prepare(AName);
    LocalAppDataDir = temp.Path() + QLatin1Char('/') + AName + QStringLiteral("/data");
    return StartDomain(configuration);
  };
  // The structures exist before the workstations start.
  domainAt(QStringLiteral("setup")).reset();

  QProcess workstations[2];
  for (int i = 0; i < 2; ++i) {
    const QString name = QStringLiteral("ws%1").arg(i + 1);
    const QString solutions = prepare(name);
    workstations[i].start(QStringLiteral(WORKSTATION_PROBE),
                          {solutions, temp.Path() + QLatin1Char('/') + name + QStringLiteral("/data"),
                           QString::number(1000 + i), QString::number(AEdits), name.toUpper()});
  }
  // Both say a word and wait for the go before going on.
  const auto barrier = [&](const QByteArray& AWord) {
    for (QProcess& workstation : workstations) {
      while (!workstation.canReadLine())
        if (!workstation.waitForReadyRead(600000)) return false;
      if (workstation.readLine().trimmed() != AWord) return false;
    }
    // Without an event loop a write leaves only in a wait on its own
    // process: both goes are sent before either is waited for.
    for (QProcess& workstation : workstations) workstation.write("go\n");
    for (QProcess& workstation : workstations)
      if (!workstation.waitForBytesWritten(10000)) return false;
    return true;
  };
  const bool started = barrier("ready") && barrier("edited");
  TWorkstationOutput outputs[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i + 1);
    if (!started) workstations[i].kill();
    ASSERT_TRUE(workstations[i].waitForFinished(600000));
    EXPECT_EQ(workstations[i].exitCode(), 0) << workstations[i].readAllStandardError().toStdString();
    outputs[i] = ParseWorkstationOutput(workstations[i].readAllStandardOutput());
  }
  ASSERT_TRUE(started);
  std::unique_ptr<TDomain> third = domainAt(QStringLiteral("third"));
  const QStringList fresh = CardsText(third.get());
  // Each holds the other's work, not only its own.
  EXPECT_TRUE(fresh.join(' ').contains("\"WS1-") && fresh.join(' ').contains("\"WS2-"));
  EXPECT_EQ(outputs[0].Cards, outputs[1].Cards);
  EXPECT_EQ(outputs[0].Cards, fresh);
  ASSERT_FALSE(outputs[0].Last.isEmpty());

  QMap<int, QJsonObject> cards;
  for (const QString& line : fresh) {
    const QJsonObject card = QJsonDocument::fromJson(line.toUtf8()).object();
    cards[card.value(QStringLiteral("id")).toInt()] = card;
  }
  // Deletion is final; otherwise the commit with the highest change ID wins.
  std::set<int> ids;
  for (const TWorkstationOutput& output : outputs) {
    for (auto it = output.Last.cbegin(); it != output.Last.cend(); ++it) ids.insert(it.key());
    ids.insert(output.Deleted.begin(), output.Deleted.end());
  }
  int checked = 0;
  for (int id : ids) {
    SCOPED_TRACE(QStringLiteral("card %1").arg(id).toStdString());
    const bool deleted = outputs[0].Deleted.count(id) > 0 || outputs[1].Deleted.count(id) > 0;
    if (deleted) {
      EXPECT_FALSE(cards.contains(id));
      continue;
    }
    const TWorkstationOutput::TLast* last = nullptr;
    for (const TWorkstationOutput& output : outputs) {
      const auto found = output.Last.constFind(id);
      if (found != output.Last.cend() && (!last || found->ChangeID > last->ChangeID)) last = &*found;
    }
    if (!cards.contains(id)) {
      ADD_FAILURE() << "lost";
      continue;
    }
    EXPECT_EQ(cards[id].value(QStringLiteral("Name")).toString(), last->Name);
    EXPECT_EQ(cards[id].value(QStringLiteral("Qty")).toInt(), last->Qty);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}
