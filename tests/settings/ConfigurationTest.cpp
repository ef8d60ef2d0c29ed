/*
 * Checks that TConfiguration keeps each setting in an INI-style file under its own section and
 * key, writing the file at each setter. A key is removed rather than stored at its default. The
 * fixture keeps one TConfiguration per test in a temporary folder. Reopen drops it, so the next
 * Config call loads the file afresh as a restart of the program would, and OnDisk reads the file
 * through a separate TIniDocument. The tests cover defaults, hand-edited values, write failures,
 * unreadable files, stored text and the formatting helpers.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <csignal>
#include <functional>

#include "SealwiseError.h"
#include "SettingsTestFiles.h"
#include "TIniDocument.h"
#include "UnreadableFile.h"
#include "uConfiguration.h"

namespace {

class ConfigurationTest : public ::testing::Test {
 protected:
  QString Path() const { return FDir.filePath(QStringLiteral("Settings.cfg")); }
  // The file as the next start of the program would see it.
  TIniDocument OnDisk() const {
    TIniDocument doc;
    doc.LoadFromFile(Path());
    return doc;
  }
  TConfiguration& Config() {
    // Created on first use, so a test can write the file before the configuration reads it.
    if (!FConfig) FConfig = std::make_unique<TConfiguration>(Path());
    return *FConfig;
  }
  void Reopen() { FConfig.reset(); }

  QTemporaryDir FDir;
  std::unique_ptr<TConfiguration> FConfig;
};

TEST_F(ConfigurationTest, FreshInstallationReadsEveryDefault) {
  ASSERT_TRUE(WriteBytes(Path(), {}));
  TConfiguration& c = Config();
  EXPECT_EQ(c.GetLanguage(), "English");
  EXPECT_TRUE(c.GetShowLicense());
  EXPECT_EQ(c.GetSMTPPort(), 587);
  // The proxy port defaults to 587 as well.
  EXPECT_EQ(c.GetProxyPort(), 587);
  EXPECT_EQ(c.GetEmailSubject(), "KX52xx report");
  for (bool flag : {c.GetShowTutorial(), c.GetUseFahrenheit(), c.GetUseUSDateFormat(),
                    c.GetUseCloud(), c.GetUseDefaultCloudBaseAddress(), c.GetUseCloudMonitoring(),
                    c.GetCloudSendLocation(), c.GetUseSMTP(), c.GetUseProxy()})
    EXPECT_FALSE(flag);
  for (const QString& text :
       {c.GetPhoneID(), c.GetRegisteredDevice(), c.GetDefaultUserName(), c.GetCloudAddress(),
        c.GetSMTPHost(), c.GetSMTPUser(), c.GetSMTPPass(), c.GetEmailTo(), c.GetProxyHost(),
        c.GetProxyUser(), c.GetProxyPass()})
    EXPECT_TRUE(text.isEmpty()) << text.toStdString();
}

TEST_F(ConfigurationTest, MissingFileGivesDefaultsAndFirstSetterCreatesIt) {
  EXPECT_EQ(Config().GetLanguage(), "English");
  Config().SetUseCloud(true);
  // The file did not exist before; the first setter creates it.
  EXPECT_EQ(OnDisk().ReadString("Cloud", "UseCloud", {}), "1");
}

TEST_F(ConfigurationTest, PortIsRemovedAtItsDefaultAndWrittenOtherwise) {
  Config().SetSMTPPort(465);
  EXPECT_EQ(OnDisk().ReadString("SMTP", "SMTPPort", {}), "465");
  Config().SetSMTPPort(587);
  // Setting a port back to 587 removes the key instead of storing 587.
  EXPECT_FALSE(OnDisk().ValueExists("SMTP", "SMTPPort"));
  Config().SetProxyPort(8080);
  Reopen();
  EXPECT_EQ(Config().GetProxyPort(), 8080);
  EXPECT_EQ(Config().GetSMTPPort(), 587);
}

TEST_F(ConfigurationTest, EmailSubjectRemovalIsCaseSensitive) {
  Config().SetEmailSubject("kx52xx REPORT");
  EXPECT_EQ(OnDisk().ReadString("Email", "EmailSubject", {}), "kx52xx REPORT");
  Config().SetEmailSubject("KX52xx report");
  EXPECT_FALSE(OnDisk().ValueExists("Email", "EmailSubject"));
  EXPECT_EQ(Config().GetEmailSubject(), "KX52xx report");
}

TEST_F(ConfigurationTest, AcceptingTheAgreementStoresZeroAndDecliningRemovesTheKey) {
  Config().SetShowLicense(false);
  // False is stored as 0, while true, the default, removes the key.
  EXPECT_EQ(OnDisk().ReadString("License", "Show", {}), "0");
  Reopen();
  EXPECT_FALSE(Config().GetShowLicense());
  Config().SetShowLicense(true);
  EXPECT_FALSE(OnDisk().ValueExists("License", "Show"));
}

TEST_F(ConfigurationTest, LanguageIsRemovedOnlyWhenEmpty) {
  // Even the default language is stored when set explicitly. Only an empty text removes the key,
  // and reading then falls back to English.
  Config().SetLanguage("English");
  EXPECT_EQ(OnDisk().ReadString("Language", "Lang", {}), "English");
  Config().SetLanguage("");
  EXPECT_FALSE(OnDisk().ValueExists("Language", "Lang"));
  EXPECT_EQ(Config().GetLanguage(), "English");
}

// Every property: the text a non-default value is stored as, under its own section and key,
// read back after a restart, and removed again by its removal value.
struct TPropertyCase {
  const char* Name;
  const char* Section;
  const char* Key;
  QString StoredText;
  std::function<void(TConfiguration&)> SetStored;
  std::function<void(TConfiguration&)> SetRemoved;
  std::function<QString(const TConfiguration&)> ReadBack;
};

// Text properties store a value with a non-ASCII letter and an apostrophe, which the byte
// comparison checks in UTF-8. They are removed by the empty text unless another removal value is
// given.
TPropertyCase Text(const char* AName, const char* ASection, const char* AKey,
                   void (TConfiguration::*ASet)(const QString&),
                   QString (TConfiguration::*AGet)() const, const QString& ARemoveValue = {}) {
  return {AName,
          ASection,
          AKey,
          QStringLiteral("Zoë's value"),
          [ASet](TConfiguration& c) { (c.*ASet)(QStringLiteral("Zoë's value")); },
          [ASet, ARemoveValue](TConfiguration& c) { (c.*ASet)(ARemoveValue); },
          [AGet](const TConfiguration& c) { return (c.*AGet)(); }};
}

// Flags store the opposite of their removal value: 1 for most, and 0 for ShowLicense, whose
// removal value is true. QString::number on the bool reads back the same 1 or 0.
TPropertyCase Flag(const char* AName, const char* ASection, const char* AKey,
                   void (TConfiguration::*ASet)(bool), bool (TConfiguration::*AGet)() const,
                   bool ARemoveValue = false) {
  return {AName,
          ASection,
          AKey,
          ARemoveValue ? QStringLiteral("0") : QStringLiteral("1"),
          [ASet, ARemoveValue](TConfiguration& c) { (c.*ASet)(!ARemoveValue); },
          [ASet, ARemoveValue](TConfiguration& c) { (c.*ASet)(ARemoveValue); },
          [AGet](const TConfiguration& c) { return QString::number((c.*AGet)()); }};
}

// Ports store 465 and are removed by 587, their default.
TPropertyCase Port(const char* AName, const char* ASection, const char* AKey,
                   void (TConfiguration::*ASet)(quint16), quint16 (TConfiguration::*AGet)() const) {
  return {AName,
          ASection,
          AKey,
          QStringLiteral("465"),
          [ASet](TConfiguration& c) { (c.*ASet)(465); },
          [ASet](TConfiguration& c) { (c.*ASet)(587); },
          [AGet](const TConfiguration& c) { return QString::number((c.*AGet)()); }};
}

using C = TConfiguration;
// TPropertyCase holds std::function members, so the tests take pointers into this array; its
// static lifetime keeps those pointers valid for every instantiated case.
const TPropertyCase kProperties[] = {
    Text("PhoneID", "DeviceID", "DeviceID", &C::SetPhoneID, &C::GetPhoneID),
    Flag("ShowLicense", "License", "Show", &C::SetShowLicense, &C::GetShowLicense, true),
    Flag("ShowTutorial", "Tutorial", "Show", &C::SetShowTutorial, &C::GetShowTutorial),
    Text("RegisteredDevice", "RegDev", "SerialNr", &C::SetRegisteredDevice,
         &C::GetRegisteredDevice),
    Flag("UseFahrenheit", "AppSettings", "Fahrenheit", &C::SetUseFahrenheit, &C::GetUseFahrenheit),
    Flag("UseUSDateFormat", "AppSettings", "USDateFormat", &C::SetUseUSDateFormat,
         &C::GetUseUSDateFormat),
    Text("DefaultUserName", "AppSettings", "UserName", &C::SetDefaultUserName,
         &C::GetDefaultUserName),
    Text("Language", "Language", "Lang", &C::SetLanguage, &C::GetLanguage),
    Flag("UseCloud", "Cloud", "UseCloud", &C::SetUseCloud, &C::GetUseCloud),
    Flag("UseDefaultCloudBaseAddress", "Cloud", "UseDefaultAddress",
         &C::SetUseDefaultCloudBaseAddress, &C::GetUseDefaultCloudBaseAddress),
    Text("CloudAddress", "Cloud", "OwnCloudAddress", &C::SetCloudAddress, &C::GetCloudAddress),
    Flag("UseCloudMonitoring", "Cloud", "UseCloudMonitoring", &C::SetUseCloudMonitoring,
         &C::GetUseCloudMonitoring),
    Flag("CloudSendLocation", "Cloud", "CloudSendLocation", &C::SetCloudSendLocation,
         &C::GetCloudSendLocation),
    Flag("UseSMTP", "SMTP", "UseSMTP", &C::SetUseSMTP, &C::GetUseSMTP),
    Text("SMTPHost", "SMTP", "SMTPHost", &C::SetSMTPHost, &C::GetSMTPHost),
    Port("SMTPPort", "SMTP", "SMTPPort", &C::SetSMTPPort, &C::GetSMTPPort),
    Text("SMTPUser", "SMTP", "SMTPUserName", &C::SetSMTPUser, &C::GetSMTPUser),
    Text("SMTPPass", "SMTP", "SMTPPassword", &C::SetSMTPPass, &C::GetSMTPPass),
    Text("EmailTo", "Email", "EmailTo", &C::SetEmailTo, &C::GetEmailTo),
    Text("EmailSubject", "Email", "EmailSubject", &C::SetEmailSubject, &C::GetEmailSubject,
         "KX52xx report"),
    Flag("UseProxy", "Proxy", "UseProxy", &C::SetUseProxy, &C::GetUseProxy),
    Text("ProxyHost", "Proxy", "ProxyHost", &C::SetProxyHost, &C::GetProxyHost),
    Port("ProxyPort", "Proxy", "ProxyPort", &C::SetProxyPort, &C::GetProxyPort),
    Text("ProxyUser", "Proxy", "ProxyUserName", &C::SetProxyUser, &C::GetProxyUser),
    Text("ProxyPass", "Proxy", "ProxyPassword", &C::SetProxyPass, &C::GetProxyPass),
};

class PropertyTest : public ConfigurationTest,
                     public ::testing::WithParamInterface<const TPropertyCase*> {};

TEST_P(PropertyTest, StoresUnderItsKeyAndRemovesAtItsRemovalValue) {
  const TPropertyCase& p = *GetParam();
  p.SetStored(Config());
  // The setter leaves exactly one section and key, with LF line ends and no blanks around the
  // equals sign.
  EXPECT_EQ(ReadBytes(Path()),
            QStringLiteral("[%1]\n%2=%3\n").arg(p.Section, p.Key, p.StoredText).toUtf8());
  Reopen();
  EXPECT_EQ(p.ReadBack(Config()), p.StoredText);
  p.SetRemoved(Config());
  // After removal the file is empty; no empty section is left behind.
  EXPECT_EQ(ReadBytes(Path()), "");
}

std::vector<const TPropertyCase*> Properties() {
  std::vector<const TPropertyCase*> all;
  for (const TPropertyCase& p : kProperties) all.push_back(&p);
  return all;
}

INSTANTIATE_TEST_SUITE_P(Table, PropertyTest, ::testing::ValuesIn(Properties()),
                         [](const auto& info) { return std::string(info.param->Name); });

TEST_F(ConfigurationTest, HandEditedValuesAreReadAsIntegersOrDefaults) {
  // Sections and keys match regardless of case. Values are read as integers: yes and no are not
  // integers and give the default, while 2 and 0x1 count as true. A leading $ marks hex, so $1BB
  // is 443, and 70000 does not fit a port, so 587 is read.
  ASSERT_TRUE(WriteBytes(Path(),
                         "[appsettings]\nfahrenheit=yes\nUSDATEFORMAT=2\n"
                         "[Cloud]\nUseCloud=0x1\nUseDefaultAddress=$0\n"
                         "[License]\nShow=no\n[SMTP]\nSMTPPort=$1BB\n[Proxy]\nProxyPort=70000\n"));
  EXPECT_FALSE(Config().GetUseFahrenheit());
  EXPECT_TRUE(Config().GetUseUSDateFormat());
  EXPECT_TRUE(Config().GetUseCloud());
  EXPECT_FALSE(Config().GetUseDefaultCloudBaseAddress());
  EXPECT_TRUE(Config().GetShowLicense());
  EXPECT_EQ(Config().GetSMTPPort(), 443);
  EXPECT_EQ(Config().GetProxyPort(), 587);
}

TEST_F(ConfigurationTest, SetterKeepsKeysItDoesNotOwn) {
  ASSERT_TRUE(WriteBytes(Path(), "[Other]\nKeep=me\n[AppSettings]\nUserName=Ann\n"));
  // Only the Fahrenheit key is added; the other section and the neighbouring key are kept.
  Config().SetUseFahrenheit(true);
  const TIniDocument disk = OnDisk();
  EXPECT_EQ(disk.ReadString("Other", "Keep", {}), "me");
  EXPECT_EQ(disk.ReadString("AppSettings", "UserName", {}), "Ann");
  EXPECT_EQ(disk.ReadString("AppSettings", "Fahrenheit", {}), "1");
}

TEST_F(ConfigurationTest, FailedWriteRaisesAndTheValueStaysInMemory) {
  // A folder where the file should be makes every write fail.
  ASSERT_TRUE(QDir(FDir.path()).mkdir("Settings.cfg"));
  EXPECT_THROW(Config().SetDefaultUserName("Ann"), ESealwiseError);
  // The new value stays in memory even though writing it raised.
  EXPECT_EQ(Config().GetDefaultUserName(), "Ann");
}

// A settings file that exists but cannot be read still holds every setting: the setter that
// runs at every local connection must not write the empty document over it.
class UnreadableSettingsTest : public ConfigurationTest,
                               public ::testing::WithParamInterface<TUnreadableFile> {};

TEST_P(UnreadableSettingsTest, IsNeverWrittenOverAndSettersRaiseUntilItCanBeRead) {
  // Skipped where permissions are not enforced, since a mode-000 file would then still be
  // readable.
  if (GetParam().NeedsPermissions && !PermissionsApply())
    GTEST_SKIP() << "running as root, which reads a file of mode 000";
  const QByteArray settings = "[AppSettings]\nUserName=Ann\n[Other]\nKeep=me\n";
  ASSERT_TRUE(WriteBytes(Path(), settings));
  ASSERT_TRUE(GetParam().Spoil(Path()));
  // Both setters raise instead of writing, and the bytes on disk are unchanged once the file can
  // be read again.
  EXPECT_THROW(Config().SetRegisteredDevice("KX5210_LAB"), ESealwiseError);
  EXPECT_THROW(Config().SetUseFahrenheit(true), ESealwiseError);
  ASSERT_TRUE(GetParam().Mend(Path()));
  EXPECT_EQ(ReadBytes(Path()), settings);

  // Readable again: the next setter reads the file first and keeps all it holds.
  Config().SetUseCloud(true);
  const TIniDocument disk = OnDisk();
  EXPECT_EQ(disk.ReadString("AppSettings", "UserName", {}), "Ann");
  EXPECT_EQ(disk.ReadString("Other", "Keep", {}), "me");
  EXPECT_EQ(disk.ReadString("Cloud", "UseCloud", {}), "1");
  // The value read from the mended file is in memory too.
  EXPECT_EQ(Config().GetDefaultUserName(), "Ann");
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableSettingsTest, ::testing::ValuesIn(UnreadableFiles()),
                         [](const auto& info) { return UnreadableFileName(info.param); });

// Values come back exactly as they were set; a line break cannot start a line of its own.
struct TStoredValueCase {
  const char* Name;
  QString Set;
  QString ReadAfterRestart;
};
// Lets gtest print only the case name when it shows a parameter.
void PrintTo(const TStoredValueCase& c, std::ostream* os) { *os << c.Name; }

class StoredValueTest : public ConfigurationTest,
                        public ::testing::WithParamInterface<TStoredValueCase> {};

TEST_P(StoredValueTest, SurvivesARestartAsSetAndInjectsNoKey) {
  Config().SetSMTPPass(GetParam().Set);
  Reopen();
  EXPECT_EQ(Config().GetSMTPPass(), GetParam().ReadAfterRestart);
  // The injected text must not become keys: UseCloud stays false, and SMTP has no UseSMTP key.
  EXPECT_FALSE(Config().GetUseCloud());
  EXPECT_FALSE(OnDisk().ValueExists("SMTP", "UseSMTP"));
}

// Blanks and equals signs survive unchanged. Each line break, whether CR, LF or CR LF, becomes a
// single space.
INSTANTIATE_TEST_SUITE_P(
    Values, StoredValueTest,
    ::testing::Values(
        TStoredValueCase{"TrailingBlank", "secret ", "secret "},
        TStoredValueCase{"LeadingBlanks", "  secret", "  secret"},
        TStoredValueCase{"OnlyBlanks", "   ", "   "},
        TStoredValueCase{"EqualsSign", "a=b", "a=b"},
        TStoredValueCase{"CrLfInside", "one\r\ntwo", "one two"},
        TStoredValueCase{"LineFeedInjectingAKey", "x\nUseSMTP=1", "x UseSMTP=1"},
        TStoredValueCase{"CarriageReturnInjectingASection", "x\r[Cloud]\rUseCloud=1",
                         "x [Cloud] UseCloud=1"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A file-size limit makes the write fail even for root, who may write into read-only folders.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t ABytes) {
    // The old limit is saved so the destructor can restore it.
    getrlimit(RLIMIT_FSIZE, &FOld);
    // Ignoring SIGXFSZ turns a write past the limit into a failed write instead of a signal that
    // ends the process.
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = FOld;
    limit.rlim_cur = ABytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit FOld{};
  void (*FOldHandler)(int) = nullptr;
};

TEST_F(ConfigurationTest, FailedWriteLeavesThePreviousFileWhole) {
  const QByteArray before = "[AppSettings]\nUserName=Ann\n";
  ASSERT_TRUE(WriteBytes(Path(), before));
  // Loads the file before the limit is set, so only the write is held back by it.
  Config();
  bool raised = false;
  {  // nothing may be printed while the limit holds: the test log is a file too
    // The limit equals the old file's size: the old bytes fit within it, but the longer new
    // contents cannot be written.
    const FileSizeLimit limit(before.size());
    try {
      Config().SetCloudAddress(QString(200, u'x'));
    } catch (const ESealwiseError&) {
      raised = true;
    }
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(ReadBytes(Path()), before);
  EXPECT_EQ(Config().GetCloudAddress(), QString(200, u'x'));
  // No temporary or partial file is left beside the settings file.
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{"Settings.cfg"});
}

TEST_F(ConfigurationTest, FormatDateTimeInBothOrdersAndOnTwoLines) {
  const TDateTime when = TGlobals::MakeDateTime(2024, 3, 5, 14, 7, 9);
  // Day-month-year and time are separated by a space, or by CR LF when two lines are asked for.
  EXPECT_EQ(Config().FormatDateTime(when, false), "05-03-2024 14:07:09");
  EXPECT_EQ(Config().FormatDateTime(when, true), "05-03-2024\r\n14:07:09");
  Config().SetUseUSDateFormat(true);
  EXPECT_EQ(Config().FormatDateTime(when, false), "03-05-2024 14:07:09");
  // The year is padded to four digits.
  EXPECT_EQ(Config().FormatDateTime(TGlobals::MakeDateTime(999, 12, 31, 0, 0, 0), false),
            "12-31-0999 00:00:00");
}

TEST_F(ConfigurationTest, FormatDateTimeUsesTheLocaleTimeSeparator) {
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
  const QString text = Config().FormatDateTime(TGlobals::MakeDateTime(2024, 3, 5, 14, 7, 9), false);
  // The default locale is restored before the check, so a failure cannot leave it changed for
  // later tests.
  QLocale::setDefault(saved);
  EXPECT_EQ(text, "05-03-2024 14.07.09");  // Finnish writes "H.mm"
}

TEST_F(ConfigurationTest, TemperatureIsRoundedRightAlignedWithItsUnit) {
  // Values are rounded and right-aligned to three characters; wider values such as 1234 are kept
  // whole.
  EXPECT_EQ(Config().GetTemperature(5), "  5 °C");
  EXPECT_EQ(Config().GetTemperature(21.6), " 22 °C");
  EXPECT_EQ(Config().GetTemperature(-12.4), "-12 °C");
  EXPECT_EQ(Config().GetTemperature(1234), "1234 °C");
  EXPECT_EQ(Config().GetUnitTemperature(), "°C");
  Config().SetUseFahrenheit(true);
  // In Fahrenheit, 21.6 °C is 70.88 °F, shown rounded as 71.
  EXPECT_EQ(Config().GetTemperature(100), "212 °F");
  EXPECT_EQ(Config().GetTemperature(21.6), " 71 °F");
  EXPECT_EQ(Config().GetUnitTemperature(), "°F");
}

TEST_F(ConfigurationTest, HumidityIsWholePercent) {
  // Humidity is not padded.
  EXPECT_EQ(Config().GetHumidity(45), "45 %");
  EXPECT_EQ(Config().GetHumidity(0), "0 %");
}

}  // namespace
