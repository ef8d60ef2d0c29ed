/*
 * Resolves the folders the program uses and reads a customer colour layout. Folder lookups consult
 * a mutex-guarded pair of overrides that the setters fill. Each getter recomputes its path and
 * creates the folder on every call, so a changed override or environment variable applies to the
 * next call. The layout helpers reload colors.ini from the data folder on each request and fall
 * back to a built-in colour.
 */
#include "TGlobals.Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include "TIniDocument.h"

namespace {

// Replacements for two folders, where an empty string means no override; every access goes through
// Lock.
struct TFolderOverrides {
  QMutex Lock;
  QString DataDir;
  QString ExportDir;
};

TFolderOverrides& Overrides() {
  // A function-local static is built on first use, so the overrides exist even when another static
  // calls a getter early.
  static TFolderOverrides overrides;
  return overrides;
}

// The member pointer picks DataDir or ExportDir, and the string is copied out while the lock is
// held.
QString ReadOverride(QString TFolderOverrides::*AField) {
  TFolderOverrides& overrides = Overrides();
  const QMutexLocker locker(&overrides.Lock);
  return overrides.*AField;
}

void WriteOverride(QString TFolderOverrides::*AField, const QString& ADir) {
  TFolderOverrides& overrides = Overrides();
  const QMutexLocker locker(&overrides.Lock);
  overrides.*AField = ADir;
}

// Creation failures are not reported here: they show when a file in the folder is written.
QString Created(const QString& ADir) {
  QDir().mkpath(ADir);
  return ADir;
}

// Section of colors.ini that holds the layout name and every colour key.
const QString kColorsSection = QStringLiteral("Colors");

TIniDocument LoadLayout() {
  TIniDocument colors;
  // The result of LoadFromFile is ignored: a missing or unreadable file leaves the document empty,
  // so every read gives its default.
  colors.LoadFromFile(QDir(TGlobals::GetDataDir()).filePath(QStringLiteral("colors.ini")));
  return colors;
}

QRgb LayoutColor(const QString& AKey, QRgb ADefault) {
  // The default goes through qint32 and the result back to QRgb with the same 32 bits: "$FF112233"
  // parses to a negative qint32 that casts back to 0xFF112233, while the decimal 4279312947
  // exceeds the qint32 range and yields the default.
  return static_cast<QRgb>(
      LoadLayout().ReadInteger(kColorsSection, AKey, static_cast<qint32>(ADefault)));
}

}  // namespace

namespace TGlobals {

// applicationDirPath needs a QCoreApplication to exist; the trailing "/" lets callers append file
// names directly.
QString GetAppDir() { return QDir(QCoreApplication::applicationDirPath()).absolutePath() + u'/'; }

QString GetResourceDir() { return ResourceDirOf(GetAppDir()); }

QString ResourceDirOf(const QString& AExeDir) {
  // The agreement text is always shipped, so it marks a folder that holds the resources.
  const QString marker = QStringLiteral("License.txt");
  if (QFileInfo::exists(QDir(AExeDir).filePath(marker))) return AExeDir;
  // cleanPath folds the "..": an AExeDir of "/usr/bin/" gives "/usr/share/sealwise/".
  const QString installed =
      QDir::cleanPath(QDir(AExeDir).filePath(QStringLiteral("../share/sealwise"))) + u'/';
  return QFileInfo::exists(installed + marker) ? installed : AExeDir;
}

QString GetDataDir() {
  QString dir = ReadOverride(&TFolderOverrides::DataDir);
  // Precedence is the override, then the environment variable, then <generic data
  // location>/Sealwise; an empty value at any step passes to the next.
  if (dir.isEmpty()) dir = qEnvironmentVariable("SEALWISE_DATA_DIR");
  if (dir.isEmpty())
    dir = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
              .filePath(QStringLiteral("Sealwise"));
  return Created(dir);
}

QString GetExportDir() {
  const QString dir = ReadOverride(&TFolderOverrides::ExportDir);
  return Created(dir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                               : dir);
}

QString GetConfigFilePath() {
  const QString path = QDir(GetDataDir()).filePath(QStringLiteral("Settings.cfg"));
  // Opening for writing creates the empty file, and the temporary QFile closes it when destroyed.
  if (!QFile::exists(path)) QFile(path).open(QIODevice::WriteOnly);
  return path;
}

void SetDataFolderOverride(const QString& ADir) { WriteOverride(&TFolderOverrides::DataDir, ADir); }

void SetExportFolderOverride(const QString& ADir) {
  WriteOverride(&TFolderOverrides::ExportDir, ADir);
}

QString LayoutName() { return LoadLayout().ReadString(kColorsSection, QStringLiteral("Name"), {}); }

// The built-in colours all have the alpha byte FF, so they are fully opaque.
QRgb ColorPanelHeader() { return LayoutColor(QStringLiteral("Panel"), 0xFF1E1E1C); }
QRgb ColorToolBar() { return LayoutColor(QStringLiteral("Toolbar"), 0xFF4A4A4A); }
QRgb ColorPageSelect() { return LayoutColor(QStringLiteral("Select"), 0xFF008BCE); }
QRgb ColorChart() { return LayoutColor(QStringLiteral("Chart"), 0xFF000000); }
QRgb ColorText() { return LayoutColor(QStringLiteral("Text"), 0xFFFFFFFF); }
QRgb ColorChartBackground() { return LayoutColor(QStringLiteral("ChartBackground"), 0xFFDFDFDF); }

}  // namespace TGlobals
