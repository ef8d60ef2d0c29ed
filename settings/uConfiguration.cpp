/*
 * Keeps the user's settings in one TIniDocument loaded from the configuration file and exposes
 * each setting as a getter and setter pair. Getters read through ReadText, ReadFlag or ReadPort
 * with a per-setting default. Setters go through WriteText, WriteFlag or WritePort, which compare
 * the value with its removal value, and all of them end in Store, which changes the document and
 * rewrites the whole file. FFileLoaded links loading and saving: while the file could not be read,
 * Store retries the load and refuses to write.
 */
#include "uConfiguration.h"

#include <QLocale>

#include "TIniDocument.h"

// Owns the program's settings object and stays null until the application assigns it.
std::unique_ptr<TConfiguration> Configuration;

namespace {

// Section names; kDeviceID serves as both section and key, and kShow is the key shared by the
// License and Tutorial sections.
const QString kDeviceID = QStringLiteral("DeviceID");
const QString kLicense = QStringLiteral("License");
const QString kTutorial = QStringLiteral("Tutorial");
const QString kRegDev = QStringLiteral("RegDev");
const QString kAppSettings = QStringLiteral("AppSettings");
const QString kLanguage = QStringLiteral("Language");
const QString kCloud = QStringLiteral("Cloud");
const QString kSMTP = QStringLiteral("SMTP");
const QString kEmail = QStringLiteral("Email");
const QString kProxy = QStringLiteral("Proxy");
const QString kShow = QStringLiteral("Show");

// Returned when the Lang key is missing; setting an empty language removes the key, so the next
// read gives this again.
const QString kDefaultLanguage = QStringLiteral("English");
// Both the default and the removal value of the subject, so storing it deletes the key.
const QString kDefaultEmailSubject = QStringLiteral("KX52xx report");
// Default, removal value and fallback for every port setting.
constexpr quint16 kDefaultPort = 587;

// The separator between hours and minutes in the locale's time format (":" when it has none).
QString LocaleTimeSeparator() {
  const QString format = QLocale().timeFormat(QLocale::ShortFormat);
  // The first "h" in either case starts the hours; the run of hour letters is skipped, and what
  // lies before the next "m" is the separator: "HH:mm" gives ":", "h.mm" gives ".", and "HHmm"
  // falls back to ":".
  const qsizetype hours = format.indexOf(u'h', 0, Qt::CaseInsensitive);
  if (hours < 0) return QStringLiteral(":");
  qsizetype pos = hours;
  while (pos < format.size() && format[pos].toLower() == u'h') ++pos;
  const qsizetype minutes = format.indexOf(u'm', pos);
  if (minutes <= pos) return QStringLiteral(":");
  return format.mid(pos, minutes - pos);
}

}  // namespace

TConfiguration::TConfiguration(const QString& AConfigFile)
    : FIni(std::make_unique<TIniDocument>()), FFileName(AConfigFile) {
  // Records whether the file could be read; a missing file counts as read, so the first run can
  // save.
  FFileLoaded = FIni->LoadFromFile(AConfigFile);
}

bool TConfiguration::LoadFileAgain() {
  // Loaded into a separate document because LoadFromFile empties its target first; on failure FIni
  // keeps what it holds.
  TIniDocument loaded;
  if (!loaded.LoadFromFile(FFileName)) return false;
  *FIni = std::move(loaded);
  return true;
}

TConfiguration::~TConfiguration() = default;

QString TConfiguration::ReadText(const QString& ASection, const QString& AKey,
                                 const QString& ADefault) const {
  return FIni->ReadString(ASection, AKey, ADefault);
}

void TConfiguration::WriteText(const QString& ASection, const QString& AKey, const QString& AValue,
                               const QString& ARemoveValue) {
  // The comparison is exact and case-sensitive, so with an empty removal value, clearing a field
  // deletes its key.
  Store(ASection, AKey, AValue, AValue == ARemoveValue);
}

bool TConfiguration::ReadFlag(const QString& ASection, const QString& AKey, bool ADefault) const {
  return FIni->ReadBool(ASection, AKey, ADefault);
}

void TConfiguration::WriteFlag(const QString& ASection, const QString& AKey, bool AValue,
                               bool ARemoveValue) {
  // Flags are stored as "1" or "0" and removed when they equal their default: SetShowLicense(true)
  // deletes the key, which then reads as true again.
  Store(ASection, AKey, AValue ? QStringLiteral("1") : QStringLiteral("0"), AValue == ARemoveValue);
}

quint16 TConfiguration::ReadPort(const QString& ASection, const QString& AKey) const {
  const qint32 value = FIni->ReadInteger(ASection, AKey, kDefaultPort);
  // The integer reader also accepts hexadecimal: "$FFFF" gives 65535, while "70000" or
  // "0xFFFFFFFF" (read as -1) fall back to 587.
  return value >= 0 && value <= 0xFFFF ? static_cast<quint16>(value) : kDefaultPort;
}

void TConfiguration::WritePort(const QString& ASection, const QString& AKey, quint16 AValue) {
  // Storing 587 removes the key, which then reads back as 587.
  Store(ASection, AKey, QString::number(AValue), AValue == kDefaultPort);
}

void TConfiguration::Store(const QString& ASection, const QString& AKey, const QString& AText,
                           bool ARemove) {
  // A file that could not be read still holds every setting: writing this document over it
  // would lose them all. It is read again first; until that works, nothing is written.
  if (!FFileLoaded) FFileLoaded = LoadFileAgain();
  // When the reload above succeeds, the document becomes the file's contents, replacing changes
  // that were held only in memory; this call's change is applied after that.
  if (ARemove)
    FIni->DeleteKey(ASection, AKey);
  else
    FIni->WriteString(ASection, AKey, AText);
  // Still unreadable: the change stays in memory only, and the caller gets the write error.
  if (!FFileLoaded) TIniDocument::RaiseWriteError(FFileName);
  // A failing save raises ESealwiseError, and the in-memory change is kept.
  FIni->SaveToFile(FFileName);
}

// An empty id removes the key.
QString TConfiguration::GetPhoneID() const { return ReadText(kDeviceID, kDeviceID, {}); }
void TConfiguration::SetPhoneID(const QString& Value) {
  WriteText(kDeviceID, kDeviceID, Value, {});
}

// Defaults to true, so the license is shown until it is turned off.
bool TConfiguration::GetShowLicense() const { return ReadFlag(kLicense, kShow, true); }
void TConfiguration::SetShowLicense(bool Value) { WriteFlag(kLicense, kShow, Value, true); }

// Defaults to false, so SetShowTutorial(false) removes the key.
bool TConfiguration::GetShowTutorial() const { return ReadFlag(kTutorial, kShow, false); }
void TConfiguration::SetShowTutorial(bool Value) { WriteFlag(kTutorial, kShow, Value, false); }

QString TConfiguration::GetRegisteredDevice() const {
  return ReadText(kRegDev, QStringLiteral("SerialNr"), {});
}
void TConfiguration::SetRegisteredDevice(const QString& Value) {
  WriteText(kRegDev, QStringLiteral("SerialNr"), Value, {});
}

bool TConfiguration::GetUseFahrenheit() const {
  return ReadFlag(kAppSettings, QStringLiteral("Fahrenheit"), false);
}
void TConfiguration::SetUseFahrenheit(bool Value) {
  WriteFlag(kAppSettings, QStringLiteral("Fahrenheit"), Value, false);
}

bool TConfiguration::GetUseUSDateFormat() const {
  return ReadFlag(kAppSettings, QStringLiteral("USDateFormat"), false);
}
void TConfiguration::SetUseUSDateFormat(bool Value) {
  WriteFlag(kAppSettings, QStringLiteral("USDateFormat"), Value, false);
}

QString TConfiguration::GetDefaultUserName() const {
  return ReadText(kAppSettings, QStringLiteral("UserName"), {});
}
void TConfiguration::SetDefaultUserName(const QString& Value) {
  WriteText(kAppSettings, QStringLiteral("UserName"), Value, {});
}

QString TConfiguration::GetLanguage() const {
  return ReadText(kLanguage, QStringLiteral("Lang"), kDefaultLanguage);
}
void TConfiguration::SetLanguage(const QString& Value) {
  WriteText(kLanguage, QStringLiteral("Lang"), Value, {});
}

bool TConfiguration::GetUseCloud() const {
  return ReadFlag(kCloud, QStringLiteral("UseCloud"), false);
}
void TConfiguration::SetUseCloud(bool Value) {
  WriteFlag(kCloud, QStringLiteral("UseCloud"), Value, false);
}

bool TConfiguration::GetUseDefaultCloudBaseAddress() const {
  return ReadFlag(kCloud, QStringLiteral("UseDefaultAddress"), false);
}
void TConfiguration::SetUseDefaultCloudBaseAddress(bool Value) {
  WriteFlag(kCloud, QStringLiteral("UseDefaultAddress"), Value, false);
}

QString TConfiguration::GetCloudAddress() const {
  return ReadText(kCloud, QStringLiteral("OwnCloudAddress"), {});
}
void TConfiguration::SetCloudAddress(const QString& Value) {
  WriteText(kCloud, QStringLiteral("OwnCloudAddress"), Value, {});
}

bool TConfiguration::GetUseCloudMonitoring() const {
  return ReadFlag(kCloud, QStringLiteral("UseCloudMonitoring"), false);
}
void TConfiguration::SetUseCloudMonitoring(bool Value) {
  WriteFlag(kCloud, QStringLiteral("UseCloudMonitoring"), Value, false);
}

bool TConfiguration::GetCloudSendLocation() const {
  return ReadFlag(kCloud, QStringLiteral("CloudSendLocation"), false);
}
void TConfiguration::SetCloudSendLocation(bool Value) {
  WriteFlag(kCloud, QStringLiteral("CloudSendLocation"), Value, false);
}

bool TConfiguration::GetUseSMTP() const {
  return ReadFlag(kSMTP, QStringLiteral("UseSMTP"), false);
}
void TConfiguration::SetUseSMTP(bool Value) {
  WriteFlag(kSMTP, QStringLiteral("UseSMTP"), Value, false);
}

QString TConfiguration::GetSMTPHost() const {
  return ReadText(kSMTP, QStringLiteral("SMTPHost"), {});
}
void TConfiguration::SetSMTPHost(const QString& Value) {
  WriteText(kSMTP, QStringLiteral("SMTPHost"), Value, {});
}

quint16 TConfiguration::GetSMTPPort() const { return ReadPort(kSMTP, QStringLiteral("SMTPPort")); }
void TConfiguration::SetSMTPPort(quint16 Value) {
  WritePort(kSMTP, QStringLiteral("SMTPPort"), Value);
}

QString TConfiguration::GetSMTPUser() const {
  return ReadText(kSMTP, QStringLiteral("SMTPUserName"), {});
}
void TConfiguration::SetSMTPUser(const QString& Value) {
  WriteText(kSMTP, QStringLiteral("SMTPUserName"), Value, {});
}

QString TConfiguration::GetSMTPPass() const {
  return ReadText(kSMTP, QStringLiteral("SMTPPassword"), {});
}
void TConfiguration::SetSMTPPass(const QString& Value) {
  WriteText(kSMTP, QStringLiteral("SMTPPassword"), Value, {});
}

QString TConfiguration::GetEmailTo() const {
  return ReadText(kEmail, QStringLiteral("EmailTo"), {});
}
void TConfiguration::SetEmailTo(const QString& Value) {
  WriteText(kEmail, QStringLiteral("EmailTo"), Value, {});
}

QString TConfiguration::GetEmailSubject() const {
  return ReadText(kEmail, QStringLiteral("EmailSubject"), kDefaultEmailSubject);
}
void TConfiguration::SetEmailSubject(const QString& Value) {
  WriteText(kEmail, QStringLiteral("EmailSubject"), Value, kDefaultEmailSubject);
}

bool TConfiguration::GetUseProxy() const {
  return ReadFlag(kProxy, QStringLiteral("UseProxy"), false);
}
void TConfiguration::SetUseProxy(bool Value) {
  WriteFlag(kProxy, QStringLiteral("UseProxy"), Value, false);
}

QString TConfiguration::GetProxyHost() const {
  return ReadText(kProxy, QStringLiteral("ProxyHost"), {});
}
void TConfiguration::SetProxyHost(const QString& Value) {
  WriteText(kProxy, QStringLiteral("ProxyHost"), Value, {});
}

quint16 TConfiguration::GetProxyPort() const {
  return ReadPort(kProxy, QStringLiteral("ProxyPort"));
}
void TConfiguration::SetProxyPort(quint16 Value) {
  WritePort(kProxy, QStringLiteral("ProxyPort"), Value);
}

QString TConfiguration::GetProxyUser() const {
  return ReadText(kProxy, QStringLiteral("ProxyUserName"), {});
}
void TConfiguration::SetProxyUser(const QString& Value) {
  WriteText(kProxy, QStringLiteral("ProxyUserName"), Value, {});
}

QString TConfiguration::GetProxyPass() const {
  return ReadText(kProxy, QStringLiteral("ProxyPassword"), {});
}
void TConfiguration::SetProxyPass(const QString& Value) {
  WriteText(kProxy, QStringLiteral("ProxyPassword"), Value, {});
}

QString TConfiguration::FormatDateTime(const TDateTime& ADateTime, bool ATwoLines) const {
  // Two-digit day and month and a four-digit year joined by "-", then a space or CR LF, then
  // 24-hour hours, minutes and seconds joined by the locale's separator: day 5, month 3 at 9:07:02
  // gives "05-03-<year> 09:07:02", or "03-05-<year> ..." with the US order.
  const QDate date = ADateTime.date();
  const QTime time = ADateTime.time();
  const int first = GetUseUSDateFormat() ? date.month() : date.day();
  const int second = GetUseUSDateFormat() ? date.day() : date.month();
  // The separator is taken from the current locale on every call.
  const QString sep = LocaleTimeSeparator();
  return QString::asprintf("%02d-%02d-%04d", first, second, date.year()) +
         (ATwoLines ? QStringLiteral("\r\n") : QStringLiteral(" ")) +
         QString::asprintf("%02d", time.hour()) + sep + QString::asprintf("%02d", time.minute()) +
         sep + QString::asprintf("%02d", time.second());
}

QString TConfiguration::GetTemperature(double ATemperature) const {
  // Fahrenheit is C*9/5+32; "%3.0f" rounds to whole degrees and pads to three characters, so 20
  // becomes " 68 °F" or " 20 °C".
  const double value = GetUseFahrenheit() ? ATemperature * 9 / 5 + 32 : ATemperature;
  return QString::asprintf("%3.0f ", value) + GetUnitTemperature();
}

QString TConfiguration::GetUnitTemperature() const {
  // Read from the same flag as GetTemperature, so the unit matches the converted value.
  return GetUseFahrenheit() ? QStringLiteral("°F") : QStringLiteral("°C");
}

QString TConfiguration::GetHumidity(int AHumidity) const {
  // "%%" is a literal percent sign, so 45 gives "45 %".
  return QString::asprintf("%d %%", AHumidity);
}
