/*
 * Checks that Qt's own message, print and file dialogs read in Arabic once the theme and the Qt
 * translator are installed on the application. The fixture installs both before each test and
 * removes the translator afterwards, and the tests read the buttons the dialogs built for
 * themselves.
 */
#include "app/qt_translations.h"
#include "ui/theme/tavlem_theme.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTranslator>

namespace {

// One Arabic letter is enough, so Arabic mixed with Latin text passes, while "OK" or digits alone
// fail.
bool isArabic(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.script() == QChar::Script_Arabic; });
}

// The application started in Arabic: Qt's own dialogs and buttons read in Arabic, right to left.
class QtTranslationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TavlemTheme::installLight(*qApp);
        m_translator = installQtTranslations(*qApp);
    }
    void TearDown() override {
        QCoreApplication::removeTranslator(m_translator);
        // The fixture owns the translator. It may be null when none was found, which delete
        // accepts.
        delete m_translator;
    }
    QTranslator* m_translator = nullptr;
};

TEST_F(QtTranslationsTest, MessageAndPrintDialogsReadInArabic) {
    // Stops here, since without the translator each later check would fail for this one reason.
    ASSERT_TRUE(m_translator) << "the qtbase Arabic translation is installed by scripts/setup";

    QMessageBox box(QMessageBox::Question, QStringLiteral("حذف"), QStringLiteral("حذف الصنف؟"),
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Save);
    for (QAbstractButton* button : box.buttons()) EXPECT_TRUE(isArabic(button->text())) << button->text().toStdString();
    EXPECT_EQ(box.layoutDirection(), Qt::RightToLeft);

    QPrinter printer;
    QPrintDialog dialog(&printer);
    const QList<QDialogButtonBox*> boxes = dialog.findChildren<QDialogButtonBox*>();
    ASSERT_FALSE(boxes.isEmpty());
    // Counted because a dialog whose boxes hold no buttons would otherwise pass without a single
    // text being checked.
    int buttons = 0;
    for (QDialogButtonBox* buttonBox : boxes)
        for (QAbstractButton* button : buttonBox->buttons()) {
            ++buttons;
            EXPECT_TRUE(isArabic(button->text())) << button->text().toStdString();
        }
    EXPECT_GE(buttons, 2) << "print and cancel";
    EXPECT_TRUE(isArabic(dialog.windowTitle())) << dialog.windowTitle().toStdString();
    EXPECT_EQ(dialog.layoutDirection(), Qt::RightToLeft);
}

TEST_F(QtTranslationsTest, TheCancelButtonsOfQtsDialogsSayTheApplicationsWordInFull) {
    ASSERT_TRUE(m_translator);
    QMessageBox box(QMessageBox::Question, QStringLiteral("حذف"), QStringLiteral("حذف الصنف؟"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    QFileDialog files(nullptr, QStringLiteral("حفظ سجل الحركات"));
    // A native file dialog has no Qt buttons to search, so Qt's own is forced.
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setAcceptMode(QFileDialog::AcceptSave);
    QPrinter printer;
    QPrintDialog print(&printer);
    const struct {
        const char* name;
        QWidget* dialog;
    } dialogs[] = {{"message", &box}, {"file", &files}, {"print", &print}};
    for (const auto& d : dialogs) {
        // The layout gives the button its real width when the dialog is shown; the width check
        // below depends on that.
        d.dialog->show();
        QAbstractButton* cancel = nullptr;
        // A box without a cancel button returns null and is passed over, so a dialog may have
        // several boxes.
        for (QDialogButtonBox* buttons : d.dialog->findChildren<QDialogButtonBox*>())
            if (QAbstractButton* b = buttons->button(QDialogButtonBox::Cancel)) cancel = b;
        ASSERT_TRUE(cancel) << d.name;
        EXPECT_EQ(cancel->text(), QStringLiteral("إلغاء")) << d.name;
        // A button narrower than its text would cut the word: a 40 pixel text in a 36 pixel button
        // fails.
        EXPECT_GE(cancel->width(), cancel->fontMetrics().horizontalAdvance(cancel->text())) << d.name;
        d.dialog->hide();
    }
}

} // namespace
