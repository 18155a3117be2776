/*
 * Loads a folder's splash image and icon files, named like i12_r32_save.png, into one TIconList
 * per resolution. Load reads files in name order and passes each to AddFile, which parses the name
 * and stores PNG data in that resolution's list. Lookups return the first match or else the list's
 * placeholder, which may be null.
 */
#include "src/Platform/uIcons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace {

const int cDefaultResolution = 16;

QByteArray ReadFile(const QString& APath, bool* AOk) {
  QFile file(APath);
  *AOk = file.open(QIODevice::ReadOnly);
  return *AOk ? file.readAll() : QByteArray();
}

}  // namespace

// --- TIconList ---

QString TIconList::Key(int APosition) const {
  // APosition must lie within FItems; the key reads like save=12.
  const TEntry& entry = *FItems[static_cast<size_t>(APosition)];
  return entry.Name + QLatin1Char('=') + QString::number(entry.Index);
}

void TIconList::AddIcon(const QString& AName, int AIndex, const QByteArray& AData) {
  // The same index and name, ignoring case, replaces the data and keeps the entry's position.
  FMaxIndex = std::max(FMaxIndex, AIndex);
  for (auto& entry : FItems)
    if (entry->Index == AIndex && entry->Name.compare(AName, Qt::CaseInsensitive) == 0) {
      entry->Data = AData;
      return;
    }
  FItems.push_back(std::make_unique<TEntry>(TEntry{AName, AIndex, AData}));
}

void TIconList::SetPlaceHolder(const QByteArray& AData) {
  FPlaceHolder = std::make_unique<QByteArray>(AData);
}

const QByteArray* TIconList::IconByIndex(int AIndex) const {
  for (const auto& entry : FItems)
    if (entry->Index == AIndex) return &entry->Data;
  return FPlaceHolder.get();
}

const QByteArray* TIconList::IconByName(const QString& AName) const {
  for (const auto& entry : FItems)
    if (entry->Name.compare(AName, Qt::CaseInsensitive) == 0) return &entry->Data;
  return FPlaceHolder.get();
}

// --- TIcons ---

void TIcons::Load(const QString& ADirectory) {
  // A missing folder, splash or icons subfolder is skipped quietly, as is any unreadable file.
  if (!QFileInfo(ADirectory).isDir()) return;
  const QString splash = ADirectory + QStringLiteral("/splash.jpg");
  if (QFileInfo(splash).isFile()) {
    bool ok = false;
    const QByteArray data = ReadFile(splash, &ok);
    if (ok) FSplashImage = std::make_unique<QByteArray>(data);
  }
  const QDir folder(ADirectory + QStringLiteral("/icons"));
  if (!folder.exists()) return;
  // The listing order of a file system is not stable, and the first image of
  // an index wins: files are taken by name so every run finds the same one.
  QStringList names = folder.entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
  std::sort(names.begin(), names.end(), [](const QString& A, const QString& B) { return A.compare(B) < 0; });
  for (const QString& name : names) {
    bool ok = false;
    const QByteArray data = ReadFile(folder.filePath(name), &ok);
    if (ok) AddFile(name, data);
  }
}

bool TIcons::AddFile(const QString& AFileName, const QByteArray& AData) {
  // For i12_r32_save.png: index 12, resolution 32, name save, extension png; without the r part,
  // as in i3_open.png, the resolution is 16.
  static const QRegularExpression rule(QStringLiteral("^i(\\d+)_(?:r(\\d+)_)?(.*)\\.([^.]+)$"),
                                       QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = rule.match(AFileName);
  if (!match.hasMatch()) return false;
  // Digits beyond the integer range name no index (nor resolution).
  bool ok = false;
  const int index = match.captured(1).toInt(&ok);
  if (!ok || index < 0) return false;
  int resolution = cDefaultResolution;
  if (!match.captured(2).isEmpty()) {
    resolution = match.captured(2).toInt(&ok);
    if (!ok || resolution <= 0) return false;
  }
  // A negative FMinIndex counts as no index yet, so the first file sets it.
  FMinIndex = FMinIndex < 0 ? index : std::min(FMinIndex, index);
  FMaxIndex = std::max(FMaxIndex, index);
  TIconList* list = GetIconList(resolution);
  // The list and index range are updated even for other files; only a lower-case png is stored,
  // and a file named placeholder becomes the fallback, a later one replacing an earlier.
  if (match.captured(4) != QLatin1String("png")) return true;
  const QString name = match.captured(3);
  if (name.compare(QLatin1String("placeholder"), Qt::CaseInsensitive) == 0)
    list->SetPlaceHolder(AData);
  else
    list->AddIcon(name, index, AData);
  return true;
}

TIconList* TIcons::GetIconList(int AResolution) {
  for (const auto& list : FItems)
    if (list->Resolution() == AResolution) return list.get();
  // Each resolution gets one list on first request; lists are held by pointer, so a returned list
  // stays valid when FItems grows.
  FItems.push_back(std::make_unique<TIconList>(AResolution));
  return FItems.back().get();
}
