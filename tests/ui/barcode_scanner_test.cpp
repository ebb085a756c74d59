/*
 * Sends key events to a text field in a dialog and checks which of them the scanner takes as a
 * barcode and which go on to the field and the default button. The scanner reads its time from
 * m_now, so the gaps between keys are exact and do not depend on how fast the test runs. key()
 * sets that time and clicks, digits() chains such clicks, and codesAfterEvents() gives the codes
 * signalled so far. The later tests cover manual entry, navigation keys and waiting for a single
 * code.
 */
#include "services/barcode_scanner.h"
#include "support/temp_app_dir.h"

#include <gtest/gtest.h>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A dialog with a focused text field and a default button, the worst place a
// scan can land: the digits could fill the field and the Enter could press OK.
class BarcodeScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&m_dialog);
        m_field = new QLineEdit(&m_dialog);
        m_ok = new QPushButton(QStringLiteral("حفظ"), &m_dialog);
        // With a default button, a Return that gets past the scanner shows up as a click, which
        // the tests count.
        m_ok->setDefault(true);
        layout->addWidget(m_field);
        layout->addWidget(m_ok);
        m_dialog.show();
        m_field->setFocus();
        m_scanner.start();
    }

    // Presses and releases `key` on the field at the scanner's time `at` (ms).
    void key(int key, qint64 at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        m_now = at;
        QTest::keyClick(m_field, Qt::Key(key), modifiers);
    }
    // Types `digits` starting at `start`, `gap` ms apart; answers the time of the last one.
    qint64 digits(const QString& text, qint64 start, qint64 gap, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        qint64 at = start;
        for (QChar c : text) {
            // Qt numbers the keys 0 to 9 in sequence, so the digit's value is the offset from
            // Key_0.
            key(Qt::Key_0 + c.digitValue(), at, modifiers);
            at += gap;
        }
        // The loop ends one gap past the last key: "1234" from 0 with a gap of 10 is typed at 0,
        // 10, 20 and 30, `at` ends at 40 and 30 is returned.
        return at - gap;
    }
    // Runs pending events first, so a code signalled from the event loop counts too. The spy is
    // not cleared, so the list grows over the whole test.
    QStringList codesAfterEvents() {
        processEvents();
        QStringList codes;
        for (const auto& args : m_codes) codes << args.at(0).toString();
        return codes;
    }

    // Declared before the scanner, whose clock reads it at every call, and the scanner before the
    // spy that listens to it. Keep this order, since members are built from top to bottom.
    qint64 m_now = 1'000'000;
    BarcodeScanner m_scanner{[this] { return m_now; }};
    QSignalSpy m_codes{&m_scanner, &BarcodeScanner::codeScanned};
    QDialog m_dialog;
    QLineEdit* m_field = nullptr;
    QPushButton* m_ok = nullptr;
};

// One run of digits with its terminator. The gap also separates the last digit from the
// terminator, so a slow case is slow throughout.
struct BurstCase {
    const char* name;
    QString digits;
    qint64 gap;
    int terminator;
    Qt::KeyboardModifiers modifiers;
    QString expectedCode; // empty: no code
};

class BarcodeBurstTest : public BarcodeScannerTest, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(BarcodeBurstTest, TellsScansFromTyping) {
    const BurstCase& c = GetParam();
    QSignalSpy clicked(m_ok, &QPushButton::clicked);
    const qint64 last = digits(c.digits, 0, c.gap, c.modifiers);
    // Key_Enter is the key on the number pad and carries the keypad modifier; Return and Tab carry
    // none.
    key(c.terminator, last + c.gap, c.terminator == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

    const QStringList codes = codesAfterEvents();
    if (c.expectedCode.isEmpty()) {
        EXPECT_TRUE(codes.isEmpty());
        EXPECT_EQ(m_field->text(), c.digits) << "typed digits reach the field";
        // Tab does not press a default button, so only the other terminators have a click to
        // expect.
        if (c.terminator != Qt::Key_Tab) {
            EXPECT_EQ(clicked.count(), 1) << "Enter passes on to the dialog";
        }
    } else {
        EXPECT_EQ(codes, QStringList{c.expectedCode});
        EXPECT_EQ(m_field->text(), QString()) << "no scanned character leaks into the field";
        EXPECT_EQ(clicked.count(), 0) << "the terminator is consumed";
        EXPECT_TRUE(m_field->hasFocus()) << "a consumed Tab moves no focus";
    }
}

// The cases sit on both sides of each limit: three digits against four, and a gap of 120 ms
// against 121. Of fifty digits the first 48 are kept, so the code ends in 7 and the final 8 and 9
// are dropped.
INSTANTIATE_TEST_SUITE_P(
    Bursts, BarcodeBurstTest,
    ::testing::Values(BurstCase{"FourFastDigits", "1234", 10, Qt::Key_Return, Qt::NoModifier, "1234"},
                      BurstCase{"FourSlowDigits", "1234", 200, Qt::Key_Return, Qt::NoModifier, ""},
                      BurstCase{"ThreeFastDigits", "123", 10, Qt::Key_Return, Qt::NoModifier, ""},
                      BurstCase{"GapOfExactly120Keeps", "98765", 120, Qt::Key_Return, Qt::NoModifier, "98765"},
                      BurstCase{"GapOf121Breaks", "98765", 121, Qt::Key_Return, Qt::NoModifier, ""},
                      BurstCase{"KeypadDigitsAndEnter", "4455", 5, Qt::Key_Enter, Qt::KeypadModifier, "4455"},
                      BurstCase{"FiftyDigitsKeepFirst48", QString("01234567890123456789012345678901234567890123456789"),
                                3, Qt::Key_Tab, Qt::NoModifier,
                                QString("012345678901234567890123456789012345678901234567")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BarcodeScannerTest, TerminatorAfterTheGapPassesOn) {
    QSignalSpy clicked(m_ok, &QPushButton::clicked);
    const qint64 last = digits("5555", 0, 10);
    // The digits alone would make a code, but the last comes at 30 and the Return at 151, so both
    // digits and Return count as typing.
    key(Qt::Key_Return, last + 121);
    EXPECT_TRUE(codesAfterEvents().isEmpty());
    EXPECT_EQ(m_field->text(), "5555");
    EXPECT_EQ(clicked.count(), 1);
}

// The letter at 20 breaks the burst and sends 12 and itself to the field. Shift, Control and
// CapsLock fall between the later digits without breaking them, so 3456 is the code and never
// reaches the field.
TEST_F(BarcodeScannerTest, LetterRestartsTheBurstAndModifiersDoNot) {
    qint64 at = digits("12", 0, 10);
    key(Qt::Key_A, at += 10);
    key(Qt::Key_Shift, at += 10);
    at = digits("34", at + 10, 10);
    key(Qt::Key_Control, at += 10);
    key(Qt::Key_CapsLock, at += 10);
    at = digits("56", at + 10, 10);
    key(Qt::Key_Return, at + 10);
    EXPECT_EQ(codesAfterEvents(), QStringList{"3456"});
    EXPECT_EQ(m_field->text(), "12a");
}

TEST_F(BarcodeScannerTest, MetaKeyEmptiesTheBuffer) {
    qint64 at = digits("1234", 0, 10);
    key(Qt::Key_Meta, at += 10);
    // Only these three digits follow the Meta key, one too few for a code, so all seven end up in
    // the field.
    at = digits("567", at + 10, 10);
    key(Qt::Key_Return, at + 10);
    EXPECT_TRUE(codesAfterEvents().isEmpty());
    EXPECT_EQ(m_field->text(), "1234567");
}

TEST_F(BarcodeScannerTest, KeyRepeatAddsTheDigitOnce) {
    qint64 at = digits("12", 0, 10);
    m_now = at + 5;
    // The last argument marks the press as an auto-repeat. Counted as a key of its own, it would
    // make the code 12234.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, QStringLiteral("2"), true);
    QCoreApplication::sendEvent(m_field, &repeat);
    at = digits("34", at + 10, 10);
    key(Qt::Key_Return, at + 10);
    EXPECT_EQ(codesAfterEvents(), QStringList{"1234"});
}

TEST_F(BarcodeScannerTest, ManualEntryOwnerSuspendsRecognition) {
    QObject cell;
    m_scanner.setManualEntryActive(&cell, true);
    // Registered twice but released once below: the single release must be enough to bring
    // recognition back.
    m_scanner.setManualEntryActive(&cell, true); // counted once
    EXPECT_EQ(m_field->text(), QString());
    digits("8888", 0, 5);
    EXPECT_EQ(m_field->text(), "8888") << "digits go straight to the field while typed by hand";
    key(Qt::Key_Return, 20);
    EXPECT_TRUE(codesAfterEvents().isEmpty());

    m_scanner.setManualEntryActive(&cell, false);
    m_field->clear();
    const qint64 last = digits("7777", 100, 5);
    key(Qt::Key_Return, last + 5);
    EXPECT_EQ(codesAfterEvents(), QStringList{"7777"});
}

TEST_F(BarcodeScannerTest, RegisteringAnUnchangedOwnerKeepsTheBuffer) {
    QObject stranger;
    const qint64 at = digits("12", 0, 10);
    m_scanner.setManualEntryActive(&stranger, false); // not registered: nothing changes
    digits("34", at + 10, 10);
    // Had the call emptied the buffer, only 34 would be left before this Return at 40, too short
    // for a code.
    key(Qt::Key_Return, at + 30);
    EXPECT_EQ(codesAfterEvents(), QStringList{"1234"});
}

TEST_F(BarcodeScannerTest, LoneTypedDigitReachesTheFieldByItself) {
    // No key follows and m_now stands still, so the held digit has to be let go from the event
    // loop and not by the next key.
    key(Qt::Key_7, 0);
    EXPECT_TRUE(waitUntil([&] { return m_field->text() == "7"; }));
}

TEST_F(BarcodeScannerTest, NotStartedWatchesNothing) {
    BarcodeScanner idle([this] { return m_now; });
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_FALSE(idle.handleNavigationKey(&enter));
    EXPECT_FALSE(idle.isStarted());
}

TEST_F(BarcodeScannerTest, NavigationHostGetsTheSameAnswerForTheSameEvent) {
    digits("1234", 0, 10);
    m_now = 40;
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(m_field, &enter); // seen by the application filter
    // The first delivery has already used up the digits, so judging the event afresh would give
    // another answer. The single code below shows that it is not signalled twice.
    EXPECT_TRUE(m_scanner.handleNavigationKey(&enter)) << "the second delivery repeats the first answer";
    EXPECT_EQ(codesAfterEvents(), QStringList{"1234"});
}

TEST_F(BarcodeScannerTest, CaptureOnceGivesEveryCallerTheNextCode) {
    // QCoro tasks start running when called, so both callers are already waiting when the scan
    // begins.
    auto first = m_scanner.captureOnce();
    auto second = m_scanner.captureOnce();
    const qint64 last = digits("99887766", 0, 4);
    key(Qt::Key_Tab, last + 4);
    EXPECT_EQ(QCoro::waitFor(std::move(first)), std::optional<QString>("99887766"));
    EXPECT_EQ(QCoro::waitFor(std::move(second)), std::optional<QString>("99887766"));
}

TEST_F(BarcodeScannerTest, CaptureOnceWithoutScanGivesNone) {
    // The 30 ms pass in real time; m_now does not move, so the limit cannot depend on the
    // scanner's clock.
    EXPECT_EQ(QCoro::waitFor(m_scanner.captureOnce(std::chrono::milliseconds(30))), std::nullopt);
}

} // namespace
