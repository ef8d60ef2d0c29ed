/*
 * Tests the store's user list. Names are kept unique without regard to case, get IDs by position
 * starting at 1, are saved to users.db as UTF-8 lines ending in CR LF, and are loaded only by
 * Clear. Each test adds names through FDb->AddUser and calls FlushUsers before looking at the
 * file. It then compares the bytes with ReadUsersFile or the list with ReloadedUsers. Later cases
 * cover overlapping and failing saves, and a users file that could not be read: it must not be
 * overwritten until a Clear has loaded it.
 */
#include <QStringList>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "SealwiseError.h"
#include "StoreFixture.h"
#include "TestWait.h"
#include "UnreadableFile.h"

namespace {

// Builds the exact bytes expected in the file: each name in UTF-8 followed by CR LF. So {"A", "B"}
// gives "A\r\nB\r\n", and an empty list gives an empty array.
QByteArray CrLfLines(const QStringList& ANames) {
  QByteArray out;
  for (const QString& name : ANames) out += name.toUtf8() + "\r\n";
  return out;
}

// Yields User0 to User<ACount-1>, which differ even without regard to case, so none is refused as
// a duplicate.
QStringList NumberedUsers(int ACount) {
  QStringList names;
  for (int i = 0; i < ACount; ++i) names.append(QStringLiteral("User%1").arg(i));
  return names;
}

}  // namespace

using UsersTest = StoreTest;

// CREW1 is refused as a duplicate of Crew1, so Bob gets ID 2. Lookup ignores case, and a mere
// prefix or an empty name gives 0, which means not found.
TEST_F(UsersTest, NamesAreUniqueWithoutRegardToCase) {
  FDb->AddUser(QStringLiteral("Crew1"));
  FDb->AddUser(QStringLiteral("CREW1"));
  FDb->AddUser(QStringLiteral("Bob"));
  EXPECT_EQ(FDb->TableUsers(), QStringList({"Crew1", "Bob"}));
  EXPECT_EQ(FDb->GetUserID(QStringLiteral("crew1")), 1);
  EXPECT_EQ(FDb->GetUserID(QStringLiteral("BOB")), 2);
  EXPECT_EQ(FDb->GetUserID(QStringLiteral("Crew")), 0);
  EXPECT_EQ(FDb->GetUserID(QString()), 0);
}

// Index 1 is the first name; 0, negative indexes and indexes past the end give an empty string.
TEST_F(UsersTest, GetUserIsEmptyOutsideTheList) {
  FDb->AddUser(QStringLiteral("Crew1"));
  EXPECT_EQ(FDb->GetUser(1), QStringLiteral("Crew1"));
  EXPECT_EQ(FDb->GetUser(0), QString());
  EXPECT_EQ(FDb->GetUser(2), QString());
  EXPECT_EQ(FDb->GetUser(-1), QString());
}

TEST_F(UsersTest, GetUsersReplacesTheListAndIgnoresNull) {
  FDb->AddUser(QStringLiteral("A"));
  FDb->AddUser(QStringLiteral("B"));
  // The stale entry must be gone afterwards: GetUsers replaces the list rather than appending to
  // it.
  QStringList users = {QStringLiteral("stale")};
  FDb->GetUsers(&users);
  EXPECT_EQ(users, QStringList({"A", "B"}));
  // A null target must simply be ignored; the test passes as long as this returns.
  FDb->GetUsers(nullptr);
}

// The empty name is dropped, and CR and LF each become a space, so "Line\r\nBreak" is stored with
// two spaces. Reloading after the flush shows that no extra line reached the file.
TEST_F(UsersTest, EmptyNamesAndLineBreaksCannotDamageTheFile) {
  FDb->AddUser(QString());
  FDb->AddUser(QStringLiteral("Line\r\nBreak"));
  FDb->AddUser(QStringLiteral("Last"));
  EXPECT_EQ(FDb->TableUsers(), QStringList({"Line  Break", "Last"}));
  FDb->FlushUsers();
  EXPECT_EQ(ReloadedUsers(), FDb->TableUsers());
}

TEST_F(UsersTest, FileHoldsOneNamePerCrLfLineWithoutByteOrderMark) {
  FDb->AddUser(QStringLiteral("Crew1"));
  FDb->AddUser(QString::fromUtf8("J\u00fcrgen"));
  FDb->FlushUsers();
  // The ü is written as the two UTF-8 bytes C3 BC, and the file starts directly with the first
  // name, with no byte order mark.
  EXPECT_EQ(ReadUsersFile(), QByteArray("Crew1\r\nJ\xC3\xBCrgen\r\n"));
}

TEST_F(UsersTest, UsersAreReadByClearNotAtCreation) {
  WriteUsersFile("X\r\nY\r\n");
  // Constructing a store must not read users.db, so its list starts empty even though the file
  // holds two names.
  TdmDb db(FDir.path());
  EXPECT_TRUE(db.TableUsers().isEmpty());
  db.Clear();
  EXPECT_EQ(db.TableUsers(), QStringList({"X", "Y"}));
  // IDs follow the order in the file, so y, matched without regard to case, is 2.
  EXPECT_EQ(db.GetUserID(QStringLiteral("y")), 2);
}

TEST_F(UsersTest, ClearReloadsTheUsersJustAdded) {
  WriteUsersFile("X\r\n");
  FDb->Clear();
  FDb->AddUser(QStringLiteral("Y"));
  // The second Clear finds Y after X, so the name added in between reached the file before the
  // reload.
  FDb->Clear();
  EXPECT_EQ(FDb->TableUsers(), QStringList({"X", "Y"}));
}

TEST_F(UsersTest, ClearWithoutFileLeavesNoUsers) {
  FDb->AddUser(QStringLiteral("OnlyInMemory"));
  FDb->FlushUsers();
  ASSERT_TRUE(QFile::remove(UsersFile()));
  // With the file removed, Clear empties the list instead of keeping the names that were only in
  // memory.
  FDb->Clear();
  EXPECT_TRUE(FDb->TableUsers().isEmpty());
}

TEST_F(UsersTest, FullFilePathIsAcceptedAndMissingFoldersAreCreated) {
  const QString path = FDir.filePath(QStringLiteral("a/b/users.db"));
  // The store accepts a path to the users file itself; the missing folders a and b must appear
  // with the first save.
  TdmDb db(path);
  db.AddUser(QStringLiteral("Deep"));
  db.FlushUsers();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("Deep\r\n"));
}

TEST_F(UsersTest, UnreadableFileMakesClearFailWithEmptyTables) {
  // A folder named users.db cannot be read as a file, which makes the next Clear fail.
  ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("users.db")));
  FDb->AddSealwiseBegin(0, TGlobals::MakeDateTime(2024, 1, 1));
  FDb->AddPressure(TGlobals::MakeDateTime(2024, 1, 1), 5);
  FDb->AddUser(QStringLiteral("Pending"));  // its save fails: users.db is a folder
  EXPECT_THROW(FDb->Clear(), ESealwiseError);
  // Even when it throws, Clear must leave users, results and pressures empty and LastSealwiseID at
  // -1.
  EXPECT_TRUE(FDb->TableUsers().isEmpty());
  EXPECT_TRUE(FDb->TableResults().empty());
  EXPECT_TRUE(FDb->TablePressures().empty());
  EXPECT_EQ(FDb->LastSealwiseID(), -1);
}

// Many users added quickly: however the saves overlap, the newest list is the one left.
TEST_F(UsersTest, ManyQuickAdditionsLeaveTheNewestListInTheFile) {
  const QStringList names = NumberedUsers(2000);
  // The store gets its own instance here so that the reset below destroys it while saves may still
  // be pending.
  dmDb = std::make_unique<TdmDb>(FDir.path());
  for (const QString& name : names) dmDb->AddUser(name);
  dmDb.reset();  // the pending save is written before the store goes away
  EXPECT_EQ(ReadUsersFile(), CrLfLines(names));
}

TEST_F(UsersTest, TheFileIsNeverSeenHalfWritten) {
  const QStringList names = NumberedUsers(300);
  for (int i = 0; i < names.size(); ++i) {
    FDb->AddUser(names.at(i));
    // Read right after each addition, while a save may be running: the file must always hold a
    // whole prefix of the names. It may lag behind but never has more lines than were added, and
    // never a partial line.
    const QByteArray seen = ReadUsersFile();
    const int lines = static_cast<int>(seen.count("\r\n"));
    ASSERT_LE(lines, i + 1);
    ASSERT_EQ(seen, CrLfLines(names.mid(0, lines))) << "after adding " << i + 1;
  }
  // Saves may still lag at the end, so the test waits until the last one has written all 300
  // names.
  EXPECT_TRUE(WaitUntil([&] { return ReadUsersFile() == CrLfLines(names); }));
}

namespace {

// Makes every file write beyond ABytes fail (EFBIG) while it lives: a disk that fills up in
// the middle of a save.
class TFileSizeLimit {
 public:
  // Lowers only the soft limit and keeps the hard one, which lets the destructor raise it again.
  // SIGXFSZ is ignored so that a write past the limit fails with EFBIG instead of ending the test
  // process.
  explicit TFileSizeLimit(rlim_t ABytes) {
    getrlimit(RLIMIT_FSIZE, &FPrevious);
    FPreviousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = FPrevious;
    limit.rlim_cur = ABytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Puts back the limit and the signal handler saved by the constructor.
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FPrevious);
    signal(SIGXFSZ, FPreviousHandler);
  }
  // Not copyable, so the saved limit is restored exactly once.
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  // The limits in force before, restored on destruction.
  rlimit FPrevious{};
  sighandler_t FPreviousHandler = SIG_DFL;
};

}  // namespace

TEST_F(UsersTest, FailedSaveLeavesThePreviousFileWholeAndTheNextSaveCatchesUp) {
  FDb->AddUser(QStringLiteral("Old1"));
  FDb->AddUser(QStringLiteral("Old2"));
  FDb->FlushUsers();
  const QByteArray previous = ReadUsersFile();
  // 65536 ASCII characters make a save far larger than the 4096-byte limit set below, so that save
  // must fail part way.
  const QString longName(64 * 1024, u'L');
  {
    const TFileSizeLimit diskFull(4096);
    FDb->AddUser(longName);
    FDb->FlushUsers();
  }
  // The failed save must leave the previous file byte for byte, and no temporary or partial file
  // beside it.
  EXPECT_EQ(ReadUsersFile(), previous);
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList({"users.db"}));
  // The name stays in memory with ID 3 although it never reached the file.
  EXPECT_EQ(FDb->GetUserID(longName), 3);

  FDb->AddUser(QStringLiteral("New"));
  FDb->FlushUsers();
  // The next save writes the whole list, the long name included, so nothing added during the
  // failure is lost.
  EXPECT_EQ(ReloadedUsers(), QStringList({"Old1", "Old2", longName, "New"}));
}

// A users.db that could not be loaded still holds its users: the names the device history
// adds one by one must not replace them.
class UnreadableUsersFileTest : public StoreTest,
                                public ::testing::WithParamInterface<TUnreadableFile> {};

TEST_P(UnreadableUsersFileTest, IsNeverReplacedUntilAClearReadsIt) {
  // Spoiling by permissions has no effect when the test runs as root, so those cases are skipped
  // there.
  if (GetParam().NeedsPermissions && !PermissionsApply())
    GTEST_SKIP() << "running as root, which reads a file of mode 000";
  const QByteArray users = CrLfLines({"Ann", "Bob"});
  WriteUsersFile(users);
  ASSERT_TRUE(GetParam().Spoil(UsersFile()));
  EXPECT_THROW(FDb->Clear(), ESealwiseError);
  // The file is readable again, but the store has not loaded it. Saving its own list would replace
  // Ann and Bob, so Carl must not be written.
  ASSERT_TRUE(GetParam().Mend(UsersFile()));
  FDb->AddUser(QStringLiteral("Carl"));
  FDb->FlushUsers();
  EXPECT_EQ(ReadUsersFile(), users);

  // Once a Clear has read it, additions are saved again.
  FDb->Clear();
  FDb->AddUser(QStringLiteral("Dora"));
  FDb->FlushUsers();
  // Carl is absent because the Clear replaced the list with the file's names; Dora follows them.
  EXPECT_EQ(ReloadedUsers(), QStringList({"Ann", "Bob", "Dora"}));
}

// One instance for each entry of UnreadableFiles, named by UnreadableFileName.
INSTANTIATE_TEST_SUITE_P(Files, UnreadableUsersFileTest, ::testing::ValuesIn(UnreadableFiles()),
                         [](const auto& info) { return UnreadableFileName(info.param); });

// Before the first Clear the store has not read the file either, so saving its list would drop Ann
// and Bob; the file must stay as written.
TEST_F(UsersTest, AFileNotReadYetIsNotReplacedByUsersAddedBeforeTheFirstClear) {
  const QByteArray users = CrLfLines({"Ann", "Bob"});
  WriteUsersFile(users);
  TdmDb db(FDir.path());
  db.AddUser(QStringLiteral("Carl"));
  db.FlushUsers();
  EXPECT_EQ(ReadUsersFile(), users);
}
