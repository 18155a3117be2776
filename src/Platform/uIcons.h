#pragma once

// Icon stores: folders of PNG files named by image index and resolution
// ("i12_save.png" at 16 pixels, "i12_r32_save.png" at 32). A style keeps
// the system images in one, a configuration its own images in another.

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

// The images of one resolution, in the order their files were found. The
// PNG bytes are kept as they are; whoever shows one decodes it.
class TIconList {
 public:
  explicit TIconList(int AResolution) : FResolution(AResolution) {}
  TIconList(const TIconList&) = delete;
  TIconList& operator=(const TIconList&) = delete;

  int Resolution() const { return FResolution; }
  // The highest index of an entry; -1 without entries.
  int MaxIndex() const { return FMaxIndex; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // "name=index" of an entry.
  QString Key(int APosition) const;

  // Replaces an entry of the same name and index, else appends one.
  void AddIcon(const QString& AName, int AIndex, const QByteArray& AData);
  void SetPlaceHolder(const QByteArray& AData);
  // The image named "placeholder"; none when the folders had none.
  const QByteArray* PlaceHolder() const { return FPlaceHolder.get(); }

  // The first entry of the index, else the placeholder (or none).
  const QByteArray* IconByIndex(int AIndex) const;
  // The entry of the name (letter case ignored), else the placeholder.
  const QByteArray* IconByName(const QString& AName) const;

 private:
  struct TEntry {
    QString Name;
    int Index;
    QByteArray Data;
  };
  int FResolution;
  int FMaxIndex = -1;
  // Held by pointer: a lookup's answer stays valid while more files load.
  std::vector<std::unique_ptr<TEntry>> FItems;
  std::unique_ptr<QByteArray> FPlaceHolder;
};

// An icon store: one list per resolution, made on demand.
class TIcons {
 public:
  TIcons() = default;
  TIcons(const TIcons&) = delete;
  TIcons& operator=(const TIcons&) = delete;

  // Takes "splash.jpg" of the folder and every file of its "icons"
  // sub-folder that the file rule accepts; a missing folder adds nothing.
  // Later folders add to what earlier ones gave.
  void Load(const QString& ADirectory);
  // Offers one file (name without path) to the file rule; false when the
  // name does not fit it.
  bool AddFile(const QString& AFileName, const QByteArray& AData);

  // Lowest and highest index over all resolutions; -1 when empty.
  int MinIndex() const { return FMinIndex; }
  int MaxIndex() const { return FMaxIndex; }
  const QByteArray* SplashImage() const { return FSplashImage.get(); }

  // The list of a resolution, made empty when missing, so that a lookup
  // never fails for want of one.
  TIconList* GetIconList(int AResolution);
  const QByteArray* IconByIndex(int AIndex, int AResolution) { return GetIconList(AResolution)->IconByIndex(AIndex); }
  const QByteArray* IconByName(const QString& AName, int AResolution) {
    return GetIconList(AResolution)->IconByName(AName);
  }
  int ListCount() const { return static_cast<int>(FItems.size()); }
  TIconList* List(int APosition) const { return FItems[static_cast<size_t>(APosition)].get(); }

 private:
  std::vector<std::unique_ptr<TIconList>> FItems;
  std::unique_ptr<QByteArray> FSplashImage;
  int FMinIndex = -1;
  int FMaxIndex = -1;
};
