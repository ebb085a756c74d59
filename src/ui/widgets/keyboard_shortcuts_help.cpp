/*
 * Builds the window that lists the keyboard shortcuts. A constant table of keys and descriptions
 * fills a two-column grid laid out right to left, with a note below it. The descriptions and the
 * note pass through one helper that turns the key names inside them into small left-to-right caps.
 * The static entry point puts this widget in a scroll area inside a modal dialog, fits the scroll
 * area's height to the context's window, and returns the dialog already shown, so a caller can
 * connect to its closing.
 */
#include "ui/widgets/keyboard_shortcuts_help.h"

#include "ui/theme/tavlem_theme.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The title, the button row and the dialog's margins around the rows.
constexpr int kDialogChromeHeight = 150;
// The scroll area asks for at least this much, even over a window so short that the room left is
// smaller or negative.
constexpr int kMinimumRowsHeight = 240;

// Both pointers refer to string literals, so the table owns nothing; a QString is made from them
// when a row is built.
struct Shortcut {
    const char16_t* keys;
    const char16_t* description;
};

// Rows appear in this order. The keys go into a cap as they stand, while a description is scanned
// for Latin words and arrows, so any Latin word written there turns into a cap.
constexpr Shortcut kShortcuts[] = {
    {u"F1", u"عرض اختصارات الكيبورد"},
    {u"F2", u"فتح البحث في الصفحة أو النافذة الحالية"},
    {u"F3", u"فتح القائمة الجانبية أو إغلاقها في الصفحة أو النافذة الحالية"},
    {u"↑ ↓ ← →", u"التنقل بين العناصر حسب الصف والاتجاه"},
    {u"↑ ↓ في البحث", u"تحديد نتيجة مع مواصلة الكتابة في البحث. Enter لاختيارها، و← → لتحريك مؤشر الكتابة."},
    {u"Enter", u"تشغيل العنصر، أو بدء الكتابة وإنهاؤها. يمكنك بدء الكتابة مباشرة في الحقل المحدد."},
    {u"Esc", u"الخروج من الكتابة، ثم إغلاق النافذة أو الرجوع"},
    {u"Tab / Shift+Tab", u"الانتقال بين صفحات الشريط السفلي فقط، عند عدم وجود نافذة مفتوحة"},
    {u"Shift+Enter", u"فتح قائمة الضغط المطوّل. داخل الملاحظات متعددة الأسطر يضيف سطرًا جديدًا."},
    {u"Enter باستمرار", u"إظهار سعر الشراء عند تحديد زر العين، وإخفاؤه بمجرد رفع الإصبع"},
};

// The newlines become line breaks in withInlineKeyCaps; rich text would otherwise fold them into
// spaces.
constexpr const char16_t* kNote =
    u"الإطار الأزرق للتحديد والذهبي للكتابة أو تعديل القيمة. إنهاء الكتابة لا يحفظ العملية؛ استخدم زر الحفظ أو التأكيد.\n"
    u"في شريط ضبط القيمة: Enter للتفعيل، ثم الأسهم للتعديل، وEnter أوEsc للعودة إلى التنقل.\n"
    u"أثناء فتح نافذة تعمل الاختصارات على محتواها فقط.";

// A text with key names inside Arabic words ("وEnter أوEsc"), as rich text
// where each key name is a small cap of its own: set apart from the letter
// before it and isolated left to right, so the sentence reads right to left
// in its given order. The words themselves are kept as given.
QString withInlineKeyCaps(const QString& text) {
    // Matches a Latin word with its plus-joined parts, so "Shift+Enter" is one cap, or a run of
    // arrows set apart by single spaces. Arabic letters match neither, so only "Enter" is taken
    // out of "وEnter".
    static const QRegularExpression keyName(
        QStringLiteral("[A-Za-z][A-Za-z0-9]*(?:\\+[A-Za-z0-9]+)*|[←→↑↓](?: [←→↑↓])*"));
    QString html;
    // The end of the last key name copied. For "وEnter أوEsc" the loop writes "و", the cap Enter,
    // " أو" and the cap Esc, and the tail after it is empty.
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = keyName.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch name = it.next();
        // Each piece is escaped by itself, because escaping the finished string would also escape
        // the span tags.
        html += text.mid(at, name.capturedStart() - at).toHtmlEscaped();
        // U+2066 opens a left-to-right isolate and U+2069 closes it, so the name cannot reorder
        // the Arabic around it. The non-breaking spaces pad the cap and do not collapse.
        html += QStringLiteral("<span style=\"background-color: #E6ECF1; font-weight: 600;\">&nbsp;") + QChar(0x2066) +
                name.captured().toHtmlEscaped() + QChar(0x2069) + QStringLiteral("&nbsp;</span>");
        at = name.capturedEnd();
    }
    html += text.mid(at).toHtmlEscaped();
    return html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

QLabel* keyCap(const QString& keys, QWidget* parent) {
    auto* cap = new QLabel(keys, parent);
    cap->setObjectName(QStringLiteral("keyboard-shortcut-key"));
    cap->setFont(TavlemTheme::font(13, QFont::Bold));
    cap->setLayoutDirection(Qt::LeftToRight);
    // Plain text, so that a key is never taken for markup.
    cap->setTextFormat(Qt::PlainText);
    // Keys read left to right whatever the page's direction.
    cap->setText(QChar(0x200E) + keys);
    cap->setAlignment(Qt::AlignCenter);
    cap->setStyleSheet(
        QStringLiteral("QLabel { border: 1px solid #90A4AE; border-radius: 6px; background: #F5F7FA;"
                       " padding: 3px 8px; }"));
    // Fixed both ways, so the cap hugs its text instead of stretching over its grid cell.
    cap->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return cap;
}

} // namespace

KeyboardShortcutsHelp::KeyboardShortcutsHelp(QWidget* parent) : QWidget(parent) {
    setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* rows = new QGridLayout();
    rows->setHorizontalSpacing(12);
    rows->setVerticalSpacing(8);
    int row = 0;
    for (const Shortcut& shortcut : kShortcuts) {
        // Aligned to the top, the cap stays level with the first line of a description that wraps.
        rows->addWidget(keyCap(QString::fromUtf16(shortcut.keys), this), row, 0, Qt::AlignTop);
        auto* description = new QLabel(withInlineKeyCaps(QString::fromUtf16(shortcut.description)), this);
        description->setObjectName(QStringLiteral("keyboard-shortcut-description"));
        description->setTextFormat(Qt::RichText);
        description->setWordWrap(true);
        // The row number moves on only here, after the cap has used it, so both land in the same
        // row.
        rows->addWidget(description, row++, 1);
    }
    // Spare width goes to the descriptions; the key column stays as wide as its widest cap.
    rows->setColumnStretch(1, 1);
    column->addLayout(rows);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #CFD8DC;"));
    column->addWidget(divider);
    auto* note = new QLabel(withInlineKeyCaps(QString::fromUtf16(kNote)), this);
    note->setObjectName(QStringLiteral("keyboard-shortcuts-note"));
    note->setTextFormat(Qt::RichText);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #546E7A;"));
    column->addWidget(note);
}

QDialog* KeyboardShortcutsHelp::show(QWidget* context) {
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("keyboard-shortcuts-dialog"));
    // The returned pointer is dead once the dialog has closed, so a caller follows it through
    // signals or a QPointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setLayoutDirection(Qt::RightToLeft);
    dialog->setWindowTitle(QStringLiteral("اختصارات الكيبورد"));
    dialog->setModal(true);
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("اختصارات الكيبورد"), dialog);
    title->setFont(TavlemTheme::font(16, QFont::Bold));
    column->addWidget(title);
    auto* scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    // The help widget takes the viewport's width, which makes its labels wrap; with the horizontal
    // bar off, nothing could be reached sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* help = new KeyboardShortcutsHelp();
    scroll->setWidget(help);
    scroll->setFixedWidth(kDialogContentWidth);
    // Every row shows at once where the window is tall enough; a shorter one scrolls.
    const int rowsHeight = help->heightForWidth(kDialogContentWidth);
    // With rows 620 high, a window of 700 leaves 550 and the list scrolls, while a window of 900
    // leaves 750 and all 620 are asked for. A window of 300 leaves 150, which is raised to 240.
    // Without a context the rows' full height is used.
    const int room = context ? context->window()->height() - kDialogChromeHeight : rowsHeight;
    scroll->setMinimumHeight(std::max(kMinimumRowsHeight, std::min(rowsHeight, room)));
    column->addWidget(scroll, 1);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* close = buttons->addButton(QStringLiteral("إغلاق"), QDialogButtonBox::RejectRole);
    close->setProperty(TavlemTheme::kSolidProperty, true);
    // The button has the reject role, so clicking it only makes the box emit rejected; this
    // connection is what closes the dialog.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    // Shown rather than executed: the dialog blocks input to other windows, yet the call returns
    // at once.
    dialog->show();
    return dialog;
}
