/*
 * Holds an INI file as ordered sections of ordered key/value entries, each list paired with a hash
 * from the case-folded name to its position. LoadFromBytes decodes the bytes, splits them into
 * lines and passes each to ParseLine, which builds that structure through SectionFor and AddEntry.
 * Reads and writes look names up through the same folded hashes. SaveToBytes writes sections back
 * in first-seen order and in the encoding they were read in, and SaveToFile replaces the file
 * atomically.
 */
#include "TIniDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <limits>

#include "SealwiseError.h"

namespace {

QString Folded(const QString& AName) { return AName.toCaseFolded(); }

// True only for a non-empty run of decimal digits, or of hexadecimal digits in either case when
// ABase is 16; signs and blanks fail.
bool AllDigits(QStringView AText, int ABase) {
  for (const QChar c : AText) {
    const bool decimal = c >= u'0' && c <= u'9';
    const bool hex = (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    if (!decimal && !(ABase == 16 && hex)) return false;
  }
  return !AText.isEmpty();
}

// Up to eight hexadecimal digits, read as the signed value of the same 32 bits.
std::optional<qint32> ParseHex(QStringView ADigits) {
  // Nine or more digits cannot fit 32 bits, so they fail; "FFFFFFFF" reads as 4294967295 unsigned
  // and casts to -1.
  if (ADigits.size() > 8 || !AllDigits(ADigits, 16)) return std::nullopt;
  return static_cast<qint32>(ADigits.toUInt(nullptr, 16));
}

std::optional<qint32> ParseDecimal(QStringView AText) {
  const bool signed_ = AText.startsWith(u'-') || AText.startsWith(u'+');
  const QStringView digits = signed_ ? AText.mid(1) : AText;
  // The ten-digit cap keeps toLongLong well away from overflow, and the range check then rejects
  // "2147483648" while "-2147483648" passes.
  if (digits.size() > 10 || !AllDigits(digits, 10)) return std::nullopt;
  const qint64 magnitude = digits.toLongLong();
  const qint64 value = AText.startsWith(u'-') ? -magnitude : magnitude;
  if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
    return std::nullopt;
  return static_cast<qint32>(value);
}

}  // namespace

bool TIniDocument::LoadFromFile(const QString& AFileName) {
  // The document is emptied first, so each return, success or failure, leaves no earlier content
  // behind.
  LoadFromBytes(QByteArray());
  QFile file(AFileName);
  // A missing file is no error, since there is nothing on disk to protect.
  if (!QFileInfo::exists(AFileName)) return true;
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return false;
  LoadFromBytes(bytes);
  return true;
}

void TIniDocument::LoadFromBytes(const QByteArray& ABytes) {
  FSections.clear();
  FSectionIndex.clear();
  const TDecodedText decoded = DecodeText(ABytes);
  // The encoding DecodeText reports is kept so that SaveToBytes writes the file back in it.
  FEncoding = decoded.Encoding;
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
  // Null until the first section header, so key lines before any header are dropped.
  TSection* current = nullptr;
  for (const QString& line : decoded.Text.split(lineBreak)) ParseLine(line, current);
}

void TIniDocument::ParseLine(const QString& ALine, TSection*& ACurrent) {
  const QString trimmed = ALine.trimmed();
  if (trimmed.isEmpty() || trimmed.startsWith(u';')) return;
  // A bracketed line starts or resumes a section: "[ Colors ]" names Colors, and "[]" names a
  // section with an empty name.
  if (trimmed.startsWith(u'[') && trimmed.endsWith(u']') && trimmed.size() >= 2) {
    ACurrent = &SectionFor(trimmed.mid(1, trimmed.size() - 2).trimmed());
    return;
  }
  const qsizetype equals = ALine.indexOf(u'=');
  if (!ACurrent || equals < 0) return;
  const QString key = ALine.left(equals).trimmed();
  if (key.isEmpty()) return;
  // The value as written: a password may end in a blank.
  const QString value = ALine.mid(equals + 1);
  // A repeated key keeps its first value, and later lines for it are skipped.
  if (!ACurrent->Index.contains(Folded(key))) AddEntry(*ACurrent, key, value);
}

void TIniDocument::AddEntry(TSection& ASection, const QString& AKey, const QString& AValue) {
  // The position is taken before the append, so it is exactly the index the new entry receives.
  ASection.Index.insert(Folded(AKey), ASection.Entries.size());
  ASection.Entries.append({AKey, AValue});
}

// The returned reference points into FSections and holds only until the next append; ParseLine
// replaces its pointer at each header, so it never uses an old one.
TIniDocument::TSection& TIniDocument::SectionFor(const QString& AName) {
  const QString folded = Folded(AName);
  const auto found = FSectionIndex.constFind(folded);
  if (found != FSectionIndex.constEnd()) return FSections[*found];
  FSectionIndex.insert(folded, FSections.size());
  FSections.append({AName, {}, {}});
  return FSections.last();
}

QByteArray TIniDocument::SaveToBytes() const {
  QString text;
  for (const TSection& section : FSections) {
    // Sections left without entries, such as those emptied by DeleteKey or an empty header, are
    // not written.
    if (section.Entries.isEmpty()) continue;
    if (!text.isEmpty()) text += u'\n';
    text += u'[' + section.Name + QStringLiteral("]\n");
    // Values are written as stored, with no quoting, and keys keep the spelling they were first
    // given.
    for (const TEntry& entry : section.Entries) text += entry.Key + u'=' + entry.Value + u'\n';
  }
  return EncodeText(text, FEncoding);
}

void TIniDocument::SaveToFile(const QString& AFileName) const {
  QSaveFile file(AFileName);
  const QByteArray bytes = SaveToBytes();
  // Unbuffered, so a short write (disk full) shows in write()'s count; a buffered QSaveFile
  // would commit the truncated file.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
      file.write(bytes) != bytes.size() || !file.commit())
    RaiseWriteError(AFileName);
}

void TIniDocument::RaiseWriteError(const QString& AFileName) {
  throw ESealwiseError(QStringLiteral("Can't write file \"%1\".").arg(AFileName));
}

// The pointer refers into the section's Entries and holds only until the document is changed.
const TIniDocument::TEntry* TIniDocument::FindEntry(const QString& ASection,
                                                    const QString& AKey) const {
  const auto section = FSectionIndex.constFind(Folded(ASection));
  if (section == FSectionIndex.constEnd()) return nullptr;
  const TSection& found = FSections[*section];
  const auto entry = found.Index.constFind(Folded(AKey));
  return entry == found.Index.constEnd() ? nullptr : &found.Entries[*entry];
}

bool TIniDocument::ValueExists(const QString& ASection, const QString& AKey) const {
  return FindEntry(ASection, AKey) != nullptr;
}

QString TIniDocument::ReadString(const QString& ASection, const QString& AKey,
                                 const QString& ADefault) const {
  const TEntry* entry = FindEntry(ASection, AKey);
  return entry ? entry->Value : ADefault;
}

qint32 TIniDocument::ReadInteger(const QString& ASection, const QString& AKey,
                                 qint32 ADefault) const {
  const TEntry* entry = FindEntry(ASection, AKey);
  if (!entry) return ADefault;
  // Blanks around a number carry no meaning, unlike those of a text.
  return ParseInteger(entry->Value.trimmed()).value_or(ADefault);
}

bool TIniDocument::ReadBool(const QString& ASection, const QString& AKey, bool ADefault) const {
  // Any non-zero integer reads as true; a text such as "yes" is no integer and gives ADefault.
  return ReadInteger(ASection, AKey, ADefault ? 1 : 0) != 0;
}

void TIniDocument::WriteString(const QString& ASection, const QString& AKey,
                               const QString& AValue) {
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
  // The alternation tries "\r\n" first, so a CR LF pair becomes a single space, not two.
  const QString value = QString(AValue).replace(lineBreak, QStringLiteral(" "));
  TSection& section = SectionFor(ASection);
  const auto entry = section.Index.constFind(Folded(AKey));
  // An existing key keeps its spelling and position, and only its value changes.
  if (entry == section.Index.constEnd())
    AddEntry(section, AKey, value);
  else
    section.Entries[*entry].Value = value;
}

void TIniDocument::WriteInteger(const QString& ASection, const QString& AKey, qint32 AValue) {
  // Written in decimal, so a value first stored as "$FF" becomes "255" once it is written back.
  WriteString(ASection, AKey, QString::number(AValue));
}

void TIniDocument::WriteBool(const QString& ASection, const QString& AKey, bool AValue) {
  WriteInteger(ASection, AKey, AValue ? 1 : 0);
}

void TIniDocument::DeleteKey(const QString& ASection, const QString& AKey) {
  const auto sectionPos = FSectionIndex.constFind(Folded(ASection));
  if (sectionPos == FSectionIndex.constEnd()) return;
  TSection& section = FSections[*sectionPos];
  const auto entry = section.Index.constFind(Folded(AKey));
  if (entry == section.Index.constEnd()) return;
  // removeAt shifts each later entry down one place, so the folded index is rebuilt: with A, B, C
  // at 0, 1, 2, deleting B moves C to 1.
  section.Entries.removeAt(*entry);
  section.Index.clear();
  for (qsizetype i = 0; i < section.Entries.size(); ++i)
    section.Index.insert(Folded(section.Entries[i].Key), i);
}

std::optional<qint32> TIniDocument::ParseInteger(const QString& AText) {
  const QStringView text(AText);
  // "$" is tried first, then "0x" in either case ("0X1F" is 31); anything else, such as "-$5",
  // goes to ParseDecimal and fails there.
  if (text.startsWith(u'$')) return ParseHex(text.mid(1));
  if (text.startsWith(u"0x", Qt::CaseInsensitive)) return ParseHex(text.mid(2));
  return ParseDecimal(text);
}
