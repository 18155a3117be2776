/*
 * Derives the program's folder globals from the executable's location and creates private per-user
 * folders. InitPaths must run before the getters, which only append to the globals.
 * MakeOwnerOnlyPath walks up to the first existing ancestor and creates each missing level on the
 * way down.
 */
#include "src/Platform/uPaths.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "src/Platform/uException.h"

QString AppDir;
QString ConfigurationsDir;
QString DomainsDir;
QString StylesDir;
QString TilesDir;
QString DocumentsDir;
QString LocalAppDataDir;
QString DesktopDir;

namespace {

QString WithSlash(const QString& APath) {
  return APath.endsWith(QLatin1Char('/')) ? APath : APath + QLatin1Char('/');
}

// Falls back to the home folder plus AFallback when Qt reports no writable location. Home
// "/home/u" with "/Documents" gives "/home/u/Documents".
QString StandardFolder(QStandardPaths::StandardLocation ALocation, const char* AFallback) {
  QString path = QStandardPaths::writableLocation(ALocation);
  if (path.isEmpty()) path = QDir::homePath() + QLatin1String(AFallback);
  return QDir::cleanPath(path);
}

}  // namespace

QString ExecutableDir() {
  const QFileInfo exe(QStringLiteral("/proc/self/exe"));
  // An empty canonical path (the link could not be resolved) falls back to the current folder.
  return exe.canonicalFilePath().isEmpty() ? QDir::currentPath() : QFileInfo(exe.canonicalFilePath()).absolutePath();
}

void InitPaths(const QString& AExecutableDir) {
  AppDir = WithSlash(QDir::cleanPath(AExecutableDir));
  ConfigurationsDir = AppDir + QStringLiteral("solutions/");
  DomainsDir = ConfigurationsDir;
  StylesDir = AppDir + QStringLiteral("styles/");
  TilesDir = AppDir + QStringLiteral("tiles/");
  // AppDir is set before this so the error text can name it; relative paths then resolve against
  // it.
  if (!QDir::setCurrent(AppDir)) throw EInOutError(QStringLiteral("Unable to set current directory to %1").arg(AppDir));
  DocumentsDir = StandardFolder(QStandardPaths::DocumentsLocation, "/Documents");
  LocalAppDataDir = StandardFolder(QStandardPaths::GenericDataLocation, "/.local/share");
  DesktopDir = WithSlash(StandardFolder(QStandardPaths::DesktopLocation, "/Desktop"));
}

QString GetConfigurationDir(const QString& AName) {
  return ConfigurationsDir + AName.toLower();
}

QString GetUserDataDir(const QString& AName) {
  const QString path = LocalAppDataDir + QStringLiteral("/Tervana/") + AName;
  // Creating the layouts subfolder also creates the named folder itself, along with any missing
  // parents.
  if (!QDir().exists(path + QStringLiteral("/layouts"))) MakeOwnerOnlyPath(path + QStringLiteral("/layouts"));
  return path;
}

bool MakeOwnerOnlyPath(const QString& APath) {
  const QString path = QDir::cleanPath(QDir(APath).absolutePath());
  if (QFileInfo(path).isDir()) return true;
  // From the first missing folder down, each made 0700 whatever the umask.
  QStringList missing;
  // For /a/b/c where only /a exists, missing becomes [/a/b, /a/b/c]. The parent == folder test
  // stops the walk at the root.
  for (QString folder = path; !QFileInfo::exists(folder);) {
    missing.prepend(folder);
    const QString parent = QFileInfo(folder).path();
    if (parent == folder) break;
    folder = parent;
  }
  for (const QString& folder : missing) {
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), S_IRWXU) == 0)
      ::chmod(name.constData(), S_IRWXU);  // a umask such as 0177 would take more
    else if (!QFileInfo(folder).isDir())
      return false;
  }
  return QFileInfo(path).isDir();
}
