#pragma once
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Ways to leave a file in its place that cannot be read, and to give it back as it was. A
// folder standing in the file's place fails for root too; a file of mode 000 fails only for
// other users, since root reads any file.
struct TUnreadableFile {
  const char* Name;
  bool NeedsPermissions;
  std::function<bool(const QString&)> Spoil;  // the file exists before
  std::function<bool(const QString&)> Mend;
};

inline bool PermissionsApply() { return geteuid() != 0; }

inline std::vector<TUnreadableFile> UnreadableFiles() {
  const auto kept = [](const QString& APath) { return APath + QStringLiteral(".kept"); };
  return {
      {"FolderInItsPlace", false,
       [kept](const QString& APath) {
         return QFile::rename(APath, kept(APath)) && QDir().mkdir(APath);
       },
       [kept](const QString& APath) {
         return QDir().rmdir(APath) && QFile::rename(kept(APath), APath);
       }},
      {"Mode000", true,
       [](const QString& APath) { return QFile::setPermissions(APath, QFileDevice::Permissions()); },
       [](const QString& APath) {
         return QFile::setPermissions(APath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
       }},
  };
}

inline std::string UnreadableFileName(const TUnreadableFile& AFile) { return AFile.Name; }
inline void PrintTo(const TUnreadableFile& AFile, std::ostream* os) { *os << AFile.Name; }
