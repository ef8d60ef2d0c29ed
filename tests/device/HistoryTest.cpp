/*
 * Drives the device model with history answers split into pieces and checks the records it builds.
 * A start piece carries five 16-bit numbers, the record kind and the mask type, a name piece
 * carries the user name, and a time piece carries the date. The top two bits of a piece's first
 * byte say which of the three it is. A record is complete, and raises one command answer, only
 * when its time piece arrives; Piece detects this by comparing the answer count before and after
 * feeding. Later tests check the record's text, its bytes in the shared encoding, and that stray
 * pieces after a finished record change nothing.
 */
#include <QLocale>
#include <array>

#include "DeviceFixture.h"

namespace {

// The piece type goes into the top two bits of the first byte: 0 for start, 1 for name, 2 for
// time, so Header(2) begins with 0x80. The three bytes after it are the same in every piece here.
QByteArray Header(int AKind) { return Bytes({AKind << 6, 0x12, 0x34, 0x56}); }

// A start piece: five 16-bit numbers, the record kind and the mask type.
QByteArray StartPiece(int AKind, int AMask = 1,
                      std::array<int, 5> ANumbers = {1234, 20, 950, 7, 412}) {
  // The piece is 4 header bytes, 10 bytes of numbers, then the kind and mask bytes, 16 bytes in
  // all, so left(15) in the tests cuts off only the mask byte.
  QByteArray piece = Header(0);
  // Each number goes through the shared 16-bit writer as its unsigned bit pattern. A value such as
  // -2 therefore comes back as -2 in the record.
  for (int n : ANumbers) piece += TGlobals::UInt16_ToData(static_cast<quint16>(n));
  piece += Bytes({AKind, AMask});
  return piece;
}

QByteArray NamePiece(const QByteArray& AName, int ACrcStatus = 0x00) {
  // The name is cut to 9 bytes and padded with NULs until the piece is 15 bytes long, so the
  // status byte is always byte 15. left(10) then keeps the header and six name bytes but no status
  // byte.
  QByteArray piece = Header(1) + AName.left(9);
  while (piece.size() < 15) piece += '\0';
  return piece + Bytes({ACrcStatus});
}

// The default time is the one most tests expect to find on finished records.
QByteArray TimePiece(const TDateTime& AAt = TGlobals::MakeDateTime(2024, 6, 1, 12)) {
  return Header(2) + TGlobals::EncodeDateTime(AAt, false);
}

}  // namespace

class HistoryTest : public DeviceModelTest {
 protected:
  // Returns true only when feeding the piece raised a command answer, which the tests use as the
  // sign that a record was completed.
  bool Piece(const QByteArray& AData) {
    const size_t before = Events.CmdAnswers.size();
    USB().Feed(kCmdHistory, AData);
    return Events.CmdAnswers.size() > before;
  }
  // Feeds one whole record. Only the time piece may complete it, so the start and name pieces must
  // report no answer.
  void Record(int AKind, const QByteArray& AName = "ANNA") {
    EXPECT_FALSE(Piece(StartPiece(AKind)));
    EXPECT_FALSE(Piece(NamePiece(AName)));
    EXPECT_TRUE(Piece(TimePiece()));
  }
  // Undefined when the model holds no records, so callers first make sure one exists.
  const THistoryRecord& Last() const { return *Model->HistoryRecords().back(); }
};

TEST_F(HistoryTest, ThreePiecesMakeOneSealCheckRecord) {
  Identify("KX5210_LAB");
  // The first number, -2, comes back as the lowest point, and kind 18 with mask 1 gives a passed
  // seal check on a full-face mask.
  EXPECT_FALSE(Piece(StartPiece(18, 1, {-2, 20, 950, 7, 412})));
  EXPECT_FALSE(Piece(NamePiece("ANNA")));
  EXPECT_TRUE(Piece(TimePiece()));
  ASSERT_EQ(Model->HistoryRecords().size(), 1u);
  const THistoryRecord& r = Last();
  EXPECT_EQ(r.AlertType(), atSealwisePassed);
  EXPECT_TRUE(r.Pass());
  EXPECT_FALSE(r.Fail());
  EXPECT_EQ(r.LowestPoint(), -2);
  EXPECT_EQ(r.StartPoint(), 20);
  EXPECT_EQ(r.EndPoint(), 950);
  EXPECT_EQ(r.FailPoint(), 7);
  EXPECT_EQ(r.SamplesCount(), 412);
  EXPECT_EQ(r.MaskType(), mtFFM);
  EXPECT_EQ(r.UserName(), "ANNA");
  EXPECT_TRUE(r.CrcOk());
  EXPECT_EQ(r.DateTime(), TGlobals::MakeDateTime(2024, 6, 1, 12));
  // LastRetrievedReport counts the records started, here the single one.
  EXPECT_EQ(Model->LastRetrievedReport(), 1);
  ASSERT_EQ(Events.CmdAnswers.size(), 1u);
  // The answer carries the time piece's own bytes.
  EXPECT_EQ(Events.CmdAnswers[0].Data, TimePiece());
  // Completing the record also stores its user name in the database's user table.
  EXPECT_EQ(dmDb->TableUsers(), QStringList{"ANNA"});
}

TEST_F(HistoryTest, OtherRecordsCarryTheirValuesInHundredths) {
  Identify("KX5220_LAB");
  // For kind 34 the first two numbers become values in hundredths, so -150 gives -1.5 and 325
  // gives 3.25, while the lowest point stays 0. No time piece is fed, yet the record is already in
  // the list.
  Piece(StartPiece(34, 2, {-150, 325, 0, 0, 0}));
  const THistoryRecord& r = Last();
  EXPECT_EQ(r.AlertType(), atImpact);
  EXPECT_DOUBLE_EQ(r.ValueMeasured(), -1.5);
  EXPECT_DOUBLE_EQ(r.ValueReference(), 3.25);
  EXPECT_EQ(r.LowestPoint(), 0);
  EXPECT_EQ(r.MaskType(), mtHM);
  Piece(StartPiece(7, 9));  // not a kind: stored as Unknown
  EXPECT_EQ(Last().AlertType(), atUnknown);
  // Mask byte 9 is none of the known types and gives mtUndefined.
  EXPECT_EQ(Last().MaskType(), mtUndefined);
}

TEST_F(HistoryTest, KX5210SkipsOtherRecordsWithTheirNameAndTimePieces) {
  Identify("KX5210_LAB");
  Record(19, "FIRST");
  // On a KX5210 a kind-34 start piece is dropped together with the name and time pieces after it.
  // None of the three raises an answer, counts as a report, or adds a user.
  EXPECT_FALSE(Piece(StartPiece(34)));
  EXPECT_FALSE(Piece(NamePiece("SKIPPED")));
  EXPECT_FALSE(Piece(TimePiece(TGlobals::MakeDateTime(2030, 1, 1))));
  ASSERT_EQ(Model->HistoryRecords().size(), 1u);
  EXPECT_EQ(Last().UserName(), "FIRST");
  EXPECT_EQ(Last().DateTime(), TGlobals::MakeDateTime(2024, 6, 1, 12));
  EXPECT_EQ(Model->LastRetrievedReport(), 1);
  EXPECT_EQ(dmDb->GetUserID("SKIPPED"), 0);
  // The breathing events are kept.
  Record(20);
  Record(21);
  // The one record kept before the skip plus the two breathing records make three.
  EXPECT_EQ(Model->HistoryRecords().size(), 3u);
}

TEST_F(HistoryTest, KX5220KeepsEveryRecord) {
  Identify("KX5220_LAB");
  // Kind 34, which a KX5210 skips, and kind 80 are both kept here.
  Record(34);
  Record(80);
  EXPECT_EQ(Model->HistoryRecords().size(), 2u);
}

TEST_F(HistoryTest, ShortStartPieceMakesNothingButEndsTheSkip) {
  Identify("KX5210_LAB");
  EXPECT_FALSE(Piece(StartPiece(18)));  // waits for its name and time
  Piece(StartPiece(34));                // skipped
  // A start piece one byte short, missing its mask byte, adds no record, but it still ends the
  // skip begun by the kind-34 piece.
  EXPECT_FALSE(Piece(StartPiece(18).left(15)));
  ASSERT_EQ(Model->HistoryRecords().size(), 1u);
  // The skip has ended, so these pieces complete the waiting record.
  EXPECT_FALSE(Piece(NamePiece("SECOND")));
  // This time piece completes the kind-18 record that was still waiting, giving it the new name
  // and time.
  EXPECT_TRUE(Piece(TimePiece(TGlobals::MakeDateTime(2025, 2, 3))));
  EXPECT_EQ(Last().UserName(), "SECOND");
  EXPECT_EQ(Last().DateTime(), TGlobals::MakeDateTime(2025, 2, 3));
}

TEST_F(HistoryTest, PiecesCompleteTheLastRecordWhicheverItIs) {
  Identify("KX5220_LAB");
  // Name and time pieces go to the newest record. The kind-17 record never gets its own and keeps
  // an empty name and an invalid time, yet both start pieces count as reports.
  Piece(StartPiece(17));
  Piece(StartPiece(19));
  Piece(NamePiece("BOB"));
  EXPECT_TRUE(Piece(TimePiece()));
  ASSERT_EQ(Model->HistoryRecords().size(), 2u);
  EXPECT_TRUE(Model->HistoryRecords()[0]->UserName().isEmpty());
  EXPECT_FALSE(Model->HistoryRecords()[0]->DateTime().isValid());
  EXPECT_EQ(Last().UserName(), "BOB");
  EXPECT_EQ(Model->LastRetrievedReport(), 2);
}

TEST_F(HistoryTest, NotAvailableNameInAnyCaseIsNoName) {
  Identify("KX5220_LAB");
  // N/A in any letter case and with surrounding spaces counts as no name, and no user is stored
  // for it.
  for (const QByteArray& name : {QByteArray("N/A"), QByteArray("n/a"), QByteArray(" N/a ")}) {
    Record(18, name);
    EXPECT_TRUE(Last().UserName().isEmpty()) << name.constData();
  }
  EXPECT_TRUE(dmDb->TableUsers().isEmpty());
}

TEST_F(HistoryTest, NameEndsAtNulOrFFAndTakesAtMostNineBytes) {
  Identify("KX5220_LAB");
  Piece(StartPiece(18));
  // Without a NUL or 0xFF among the first nine name bytes, the name is cut at nine.
  Piece(Header(1) + QByteArray("ABCDEFGHIJKLMNOP"));
  EXPECT_EQ(Last().UserName(), "ABCDEFGHI");
  // 0xFF ends the name like a NUL does. A second name piece for the same record replaces the
  // earlier name, giving JO.
  Piece(Header(1) + Bytes({'J', 'O', 0xFF, 'X'}));
  EXPECT_EQ(Last().UserName(), "JO");
}

TEST_F(HistoryTest, ChecksumStatusOfTheNamePiece) {
  Identify("KX5220_LAB");
  Piece(StartPiece(18));
  // With status 0x55 the record's CrcOk is false and with 0x54 it is true. Each name piece sets
  // the status again.
  Piece(NamePiece("ANNA", 0x55));
  EXPECT_FALSE(Last().CrcOk());
  Piece(NamePiece("ANNA", 0x54));
  EXPECT_TRUE(Last().CrcOk());
  Piece(NamePiece("ANNA", 0x55));
  Piece(NamePiece("ANNA").left(10));  // no status byte: good
  EXPECT_TRUE(Last().CrcOk());
}

TEST_F(HistoryTest, ShortAndStrayPiecesAreIgnored) {
  Identify("KX5220_LAB");
  EXPECT_FALSE(Piece(NamePiece("NOBODY")));  // no record yet
  EXPECT_FALSE(Piece(TimePiece()));
  Piece(StartPiece(18));
  EXPECT_FALSE(Piece(Header(1)));            // 4 bytes: too short for a name
  EXPECT_FALSE(Piece(TimePiece().left(7)));  // too short for a time
  // A piece type of 3 is none of the three kinds, so nothing happens even with a whole time piece
  // behind its header.
  EXPECT_FALSE(Piece(Header(3) + TimePiece()));
  // 0x80 is a time-piece header, but at three bytes the piece is too short.
  EXPECT_FALSE(Piece(Bytes({0x80, 0, 0})));
  EXPECT_TRUE(Last().UserName().isEmpty());
  EXPECT_FALSE(Last().DateTime().isValid());
  // None of the ignored pieces raised an answer, and the record is still open for a proper time
  // piece.
  EXPECT_TRUE(Events.CmdAnswers.empty());
  EXPECT_TRUE(Piece(TimePiece()));
}

TEST_F(HistoryTest, CompletedRecordGoesToTheCloudAsText) {
  TFakeCloudLink& cloud = IdentifyWithCloud("KX5220_LAB");
  Record(18);
  // Completing a record writes its bytes to the cloud link under the history code, exactly once.
  const auto sent = cloud.PayloadsOf("Write", kCmdHistory);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], Last().GetAsBytes());
  // The text begins with the time in year-month-day hour:minute:second form.
  EXPECT_TRUE(sent[0].startsWith("{\"Time\": \"2024-06-01 12:00:00\""));
}

TEST_F(HistoryTest, ReportCountersRestartWithEachConnection) {
  Identify("KX5220_LAB");
  Record(18);
  // Reconnecting resets the report counter but keeps the records already read; only
  // ClearHistoryRecords empties them.
  Model->Connect(CONN_FTDI, "ttyUSB0");
  EXPECT_EQ(Model->LastRetrievedReport(), 0);
  EXPECT_EQ(Model->HistoryRecords().size(), 1u);
  Model->ClearHistoryRecords();
  EXPECT_TRUE(Model->HistoryRecords().empty());
}

// --- the record's text -------------------------------------------------------------------

class HistoryTextTest : public ::testing::Test {
 protected:
  // The default locale is process-wide, so restoring the C locale keeps the German one set by a
  // test from reaching later tests.
  void TearDown() override { QLocale::setDefault(QLocale::c()); }

  // A finished, passed seal check with fixed values, shared by the text tests.
  static THistoryRecord PassedCheck() {
    THistoryRecord r;
    r.SetAlertType(atSealwisePassed);
    r.SetPass(true);
    r.SetDateTime(TGlobals::MakeDateTime(2024, 6, 1, 12, 5, 9));
    r.SetLowestPoint(1234);
    r.SetEndPoint(950);
    r.SetUserName("ANNA");
    r.SetSamplesCount(412);
    r.SetMaskType(mtFFM);
    r.SetCrcOk(true);
    return r;
  }
};

// Members are joined by a comma and CRLF. A seal check shows its lowest and end points in
// hundredths with trailing zeros dropped, so 1234 gives 12.34 and 950 gives 9.5.
TEST_F(HistoryTextTest, PassedCheckGivesEightMemberLines) {
  EXPECT_EQ(PassedCheck().GetAsString(),
            "{\"Time\": \"2024-06-01 12:05:09\",\r\n"
            "\"Event\": \"Sealwise Passed\",\r\n"
            "\"LowestPoint\": 12.34,\r\n"
            "\"CheckEndPoint\": 9.5,\r\n"
            "\"Name\": \"ANNA\",\r\n"
            "\"Samples\": 412,\r\n"
            "\"MaskType\": \"FullFaceMask\",\r\n"
            "\"CRCCorrect\": \"True\"");
}

TEST_F(HistoryTextTest, NumbersKeepADecimalPointInEveryLocale) {
  // A German locale writes decimal commas, yet the numbers must still use a point.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QString text = PassedCheck().GetAsString();
  EXPECT_TRUE(text.contains("\"LowestPoint\": 12.34,")) << text.toStdString();
  EXPECT_TRUE(text.contains("\"CheckEndPoint\": 9.5,"));
}

TEST_F(HistoryTextTest, NameIsEscapedAsJsonText) {
  THistoryRecord r = PassedCheck();
  r.SetUserName(QStringLiteral("A\"B\\C\tD\x01"));
  EXPECT_TRUE(r.GetAsString().contains("\"Name\": \"A\\\"B\\\\C\\tD\\u0001\",\r\n"));
}

TEST_F(HistoryTextTest, ResultTextsAndTheOptionalMaskMember) {
  THistoryRecord r = PassedCheck();
  r.SetPass(false);
  r.SetFail(true);
  r.SetMaskType(mtUndefined);
  r.SetCrcOk(false);
  // -32768, the lowest 16-bit value, prints as -327.68.
  r.SetLowestPoint(-32768);
  const QString failed = r.GetAsString();
  EXPECT_TRUE(failed.contains("\"Event\": \"Sealwise Failed\""));
  EXPECT_TRUE(failed.contains("\"LowestPoint\": -327.68,"));
  // With mtUndefined the MaskType member is left out entirely.
  EXPECT_FALSE(failed.contains("MaskType"));
  EXPECT_TRUE(failed.endsWith(",\r\n\"CRCCorrect\": \"False\""));
  // With neither pass nor fail set, the event text is Sealwise Unknown.
  r.SetFail(false);
  r.SetMaskType(mtHM);
  EXPECT_TRUE(r.GetAsString().contains("\"Event\": \"Sealwise Unknown\""));
  EXPECT_TRUE(r.GetAsString().contains("\"MaskType\": \"HalfMask\",\r\n"));
}

TEST_F(HistoryTextTest, ImpactAndFallCarryTheirPointsAndValues) {
  THistoryRecord r;
  r.SetAlertType(atFallProtection);
  r.SetDateTime(TGlobals::MakeDateTime(2024, 6, 1));
  r.SetStartPoint(3);
  r.SetFailPoint(-4);
  // 0.1 + 0.2 is not exactly 0.3 as a double, yet the text must show 0.3, so values are printed
  // with limited precision rather than every digit.
  r.SetValueReference(0.1 + 0.2);
  r.SetValueMeasured(-12.5);
  r.SetMaskType(mtHM);
  // Impact and fall records print their start and fail points as whole numbers, not hundredths,
  // and an unset name still appears as an empty string.
  EXPECT_EQ(r.GetAsString(),
            "{\"Time\": \"2024-06-01 00:00:00\",\r\n"
            "\"Event\": \"Fall Protection\",\r\n"
            "\"StartPoint\": 3,\r\n"
            "\"FailPoint\": -4,\r\n"
            "\"Name\": \"\",\r\n"
            "\"ValueReference\": 0.3,\r\n"
            "\"ValueMeasured\": -12.5,\r\n"
            "\"MaskType\": \"HalfMask\",\r\n"
            "\"CRCCorrect\": \"False\"");
  r.SetAlertType(atImpact);
  EXPECT_TRUE(r.GetAsString().contains("\"Event\": \"Impact\""));
}

TEST_F(HistoryTextTest, OtherKindsGiveNoText) {
  // Breathing, unknown and LED kinds have no text, and so no bytes either.
  for (TAlertType kind : {atOverBreathing, atDoubleBreathe, atStopBreathing, atUnknown, atLEDRed}) {
    THistoryRecord r;
    r.SetAlertType(kind);
    EXPECT_TRUE(r.GetAsString().isEmpty()) << int(kind);
    EXPECT_TRUE(r.GetAsBytes().isEmpty());
  }
}

TEST_F(HistoryTextTest, BytesAreTheTextInTheSharedEncoding) {
  THistoryRecord r = PassedCheck();
  r.SetUserName(QString::fromUtf8("JÖRG€"));
  const QByteArray bytes = r.GetAsBytes();
  // Ö and € come out as the single bytes 0xD6 and 0x80 rather than multi-byte sequences, and
  // decoding the bytes gives the text back.
  EXPECT_TRUE(bytes.contains(Bytes({'J', 0xD6, 'R', 'G', 0x80})));
  EXPECT_EQ(TGlobals::Encoding().GetString(bytes), r.GetAsString());
}

// Pieces that reach the model after a record is complete, without a start piece of their own:
// a repeated piece, or the rest of a record whose start piece was lost to a bad frame.
struct TStrayPiecesCase {
  // Used as the test's name suffix and by PrintTo.
  const char* Name;
  // Fed in order after a finished record, and none of them may raise an answer.
  std::vector<QByteArray> Pieces;
};
// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const TStrayPiecesCase& c, std::ostream* os) { *os << c.Name; }

class StrayHistoryPieceTest : public HistoryTest,
                              public ::testing::WithParamInterface<TStrayPiecesCase> {};

// The stray pieces may not reach the finished record, the answers, the cloud or the user table.
// Comparing the record's bytes covers every field at once.
TEST_P(StrayHistoryPieceTest, NeverRewritesTheFinishedRecord) {
  TFakeCloudLink& cloud = IdentifyWithCloud("KX5220_LAB");
  Record(18, "ANNA");
  const QByteArray finished = Last().GetAsBytes();
  const size_t answers = Events.CmdAnswers.size();
  for (const QByteArray& piece : GetParam().Pieces) EXPECT_FALSE(Piece(piece));
  ASSERT_EQ(Model->HistoryRecords().size(), 1u);
  EXPECT_EQ(Last().UserName(), "ANNA");
  EXPECT_EQ(Last().DateTime(), TGlobals::MakeDateTime(2024, 6, 1, 12));
  EXPECT_EQ(Last().GetAsBytes(), finished);
  EXPECT_EQ(Events.CmdAnswers.size(), answers);
  EXPECT_EQ(cloud.PayloadsOf("Write", kCmdHistory).size(), 1u);
  EXPECT_EQ(dmDb->GetUserID("BOB"), 0);
  // The next whole record is taken as usual.
  Record(19, "CARL");
  // A complete record after the stray pieces still starts and finishes normally.
  EXPECT_EQ(Model->HistoryRecords().size(), 2u);
  EXPECT_EQ(Last().UserName(), "CARL");
}

// Each case appears in the test output under its Name member.
INSTANTIATE_TEST_SUITE_P(
    Pieces, StrayHistoryPieceTest,
    ::testing::Values(
        TStrayPiecesCase{"RepeatedName", {NamePiece("BOB")}},
        TStrayPiecesCase{"RepeatedTime", {TimePiece(TGlobals::MakeDateTime(2030, 1, 1))}},
        TStrayPiecesCase{"StartPieceLost",
                         {NamePiece("BOB"), TimePiece(TGlobals::MakeDateTime(2030, 1, 1))}},
        TStrayPiecesCase{"StartPieceCutShort",
                         {StartPiece(18).left(15), NamePiece("BOB"),
                          TimePiece(TGlobals::MakeDateTime(2030, 1, 1))}}),
    [](const auto& info) { return std::string(info.param.Name); });
