/*
 * Builds the settings block that finds a receipt printer, tries drawer-opening methods on it and
 * keeps the one the user confirms. The printer list, the selected name, the confirmed profile and
 * the testing and refreshing flags are the whole state; cashDrawerSettingsWidgets() repaints the
 * block from them, so a change to any of them has to be followed by a call to it. Printers arrive
 * through load() once the event loop runs, or later through a refresh, and both pass through
 * selectAmong() and select(). Code that continues after a printer listing, a drawer command or a
 * question checks a QPointer first, because the widget may have been destroyed meanwhile.
 */
#include "features/settings/cash_drawer_settings_section.h"

#include "errors/tavlem_error.h"
#include "features/settings/settings_dialogs.h"
#include "features/settings/settings_widgets.h"
#include "ui/theme/glyph_icons.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/top_bar_notice.h"
#include "utils/app_preferences.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

// Pin 0 is worded as the first connector and every other pin value as the second, so the label
// alone does not reveal an unexpected pin.
QString cashDrawerProfileLabel(const CashDrawerProfile& profile) {
    const bool first = profile.pin == 0;
    switch (profile.protocol) {
    case CashDrawerProtocol::escPos:
        return first ? u"ESC/POS — المخرج الأول"_s : u"ESC/POS — المخرج الثاني"_s;
    case CashDrawerProtocol::escPosAscii:
        return first ? u"ESC/POS متوافق — المخرج الأول"_s : u"ESC/POS متوافق — المخرج الثاني"_s;
    case CashDrawerProtocol::starPrnt:
        return first ? u"StarPRNT — المخرج الأول"_s : u"StarPRNT — المخرج الثاني"_s;
    }
    // Reached only when the protocol holds a value outside the three cases; the label is then
    // empty. With no default case, a compiler that checks switches can point out a newly added
    // protocol here.
    return {};
}

namespace {
// Shared by actionButton() and setTesting(), so the configure icon has the same colour again after
// the spinner has replaced it.
const QColor kIconColour(0x15, 0x65, 0xC0);

// Buttons in as many columns as the widest one allows, wrapping onto further
// rows; a button hidden on purpose takes no place.
class WrappingButtonRow : public QWidget {
public:
    explicit WrappingButtonRow(QWidget* parent) : QWidget(parent), m_grid(new QGridLayout(this)) {
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setSpacing(8);
    }
    void add(QPushButton* button) {
        // A fixed policy keeps a button at its size hint, which is the width relayout() measures
        // when it works out the columns.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_buttons.append(button);
        // The row has to hear when a button is shown or hidden, since that changes how many cells
        // are needed; eventFilter() reacts to it.
        button->installEventFilter(this);
        relayout();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        relayout();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // These two events follow an explicit show or hide of the button itself, not of an
        // ancestor, so switching pages does not cause a new layout. The event is passed on, and
        // the button still handles it.
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) relayout();
        return QWidget::eventFilter(watched, event);
    }

private:
    // A child widget also counts as hidden before its parent is first shown. The explicit flag
    // tells that state from a real setVisible(false); without it the first layout would find no
    // buttons to place.
    static bool hiddenOnPurpose(const QWidget* w) {
        return w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
    }
    // Empties the grid and fills it again row by row. Each button is taken out first, hidden ones
    // included, so none keeps an old cell when the number of columns changes.
    void relayout() {
        QList<QPushButton*> shown;
        int widest = 0;
        for (QPushButton* button : m_buttons) {
            m_grid->removeWidget(button);
            if (hiddenOnPurpose(button)) continue;
            shown.append(button);
            widest = std::max(widest, button->sizeHint().width());
        }
        // The last column needs no gap after it, so one spacing is added to the width before
        // dividing. With a width of 500, a widest button of 150 and a spacing of 8 this gives 508
        // / 158 = 3 columns, and four buttons take two rows. The inner max keeps the divisor above
        // zero.
        const int fit = (width() + m_grid->spacing()) / std::max(1, widest + m_grid->spacing());
        // At least one column is used even when the row is narrower than a button, and never more
        // columns than shown buttons. The inner max keeps the upper limit valid for clamp when no
        // button is shown.
        const int columns = std::clamp(fit, 1, std::max(1, int(shown.size())));
        for (int at = 0; at < shown.size(); ++at) m_grid->addWidget(shown[at], at / columns, at % columns);
        // The buttons keep their own widths; the room left over goes after the last column.
        for (int column = 0; column <= std::max(columns, m_grid->columnCount() - 1); ++column)
            m_grid->setColumnStretch(column, column == columns ? 1 : 0);
    }

    QGridLayout* m_grid;
    QList<QPushButton*> m_buttons;
};

QPushButton* actionButton(const QString& text, const QString& glyph, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setIcon(GlyphIcons::glyph(glyph, kIconColour));
    button->setMinimumHeight(40);
    button->setFont(TavlemTheme::font(14, QFont::Bold));
    return button;
}

QLabel* greyNote(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(TavlemTheme::font(12));
    label->setStyleSheet(u"color: #6B7785;"_s);
    return label;
}

// Replaces a driver or port name that the system left blank, so the details line has no empty
// value.
QString orUnknown(const QString& text) { return text.isEmpty() ? u"غير معروف"_s : text; }

// Kept as constants because setTesting() puts the label and glyph back after a run.
const QString kConfigureLabel = u"إعداد تلقائي"_s;
const QString kConfigureGlyph = u"🪄"_s;
// The answers of a drawer test, in the order of its buttons.
constexpr int kCancelled = 0, kTryNext = 1, kOpened = 2;
} // namespace

// Creates the widgets once and leaves their visibility, texts and enabled states to
// cashDrawerSettingsWidgets(). No printer is known yet when the constructor returns.
CashDrawerSettingsSection::CashDrawerSettingsSection(SettingsDependencies deps, QWidget* parent)
    : QWidget(parent), m_deps(deps) {
    setObjectName(u"cash-drawer-section"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_missing = new QLabel(u"لم يتم اكتشاف طابعة مناسبة. تأكد من تشغيل الطابعة وتثبيت تعريف Windows."_s, this);
    m_missing->setObjectName(u"cash-drawer-no-printers"_s);
    m_missing->setWordWrap(true);
    m_missing->setStyleSheet(u"color: #D32F2F;"_s);
    column->addWidget(m_missing);

    m_pickerRow = new QWidget(this);
    auto* pickerColumn = new QVBoxLayout(m_pickerRow);
    pickerColumn->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(u"🖨  طابعة الإيصالات المتصلة بالدرج"_s, m_pickerRow);
    caption->setFont(TavlemTheme::font(13, QFont::Bold));
    pickerColumn->addWidget(caption);
    m_picker = new QComboBox(m_pickerRow);
    m_picker->setObjectName(u"cash-drawer-printer"_s);
    m_picker->setAccessibleName(u"طابعة الإيصالات المتصلة بالدرج"_s);
    m_picker->setMinimumHeight(38);
    // Sizes the box for 16 characters and an icon instead of its longest entry, so a long printer
    // name cannot widen the settings page. The popup list shortens such names at their end.
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_picker->setMinimumContentsLength(16);
    m_picker->view()->setTextElideMode(Qt::ElideRight);
    caption->setBuddy(m_picker);
    pickerColumn->addWidget(m_picker);
    // activated fires only when the user picks an entry, so filling the box from code does not
    // count as a choice.
    connect(m_picker, &QComboBox::activated, this, [this](int index) { select(m_picker->itemData(index).toString()); });
    m_details = greyNote({}, m_pickerRow);
    m_details->setObjectName(u"cash-drawer-printer-details"_s);
    pickerColumn->addWidget(m_details);
    column->addWidget(m_pickerRow);

    m_status = new QWidget(this);
    m_status->setObjectName(u"cash-drawer-status"_s);
    // Lets a plain widget paint the background and border that its style sheet sets.
    m_status->setAttribute(Qt::WA_StyledBackground);
    auto* statusRow = new QHBoxLayout(m_status);
    m_statusIcon = new QLabel(m_status);
    m_statusIcon->setFont(TavlemTheme::font(20));
    statusRow->addWidget(m_statusIcon, 0, Qt::AlignTop);
    m_statusText = new QLabel(m_status);
    m_statusText->setObjectName(u"cash-drawer-status-text"_s);
    m_statusText->setWordWrap(true);
    m_statusText->setFont(TavlemTheme::font(14));
    statusRow->addWidget(m_statusText, 1);
    column->addWidget(m_status);

    auto* buttons = new WrappingButtonRow(this);
    m_configure = actionButton(kConfigureLabel, kConfigureGlyph, u"cash-drawer-configure"_s, buttons);
    m_test = actionButton(u"اختبار الإعداد المحفوظ"_s, u"💵"_s, u"cash-drawer-test"_s, buttons);
    m_refresh = actionButton(u"تحديث الطابعات"_s, u"⟳"_s, u"cash-drawer-refresh"_s, buttons);
    m_reset = actionButton(u"إعادة الضبط"_s, u"↺"_s, u"cash-drawer-reset"_s, buttons);
    for (QPushButton* button : {m_configure, m_test, m_refresh, m_reset}) buttons->add(button);
    column->addWidget(buttons);
    // The returned task is dropped on purpose: a QCoro task starts running when it is called and
    // goes on without being awaited.
    connect(m_configure, &QPushButton::clicked, this, [this] { configureCashDrawerAutomatically(); });
    connect(m_test, &QPushButton::clicked, this, [this] { testConfiguredCashDrawer(); });
    connect(m_refresh, &QPushButton::clicked, this, &CashDrawerSettingsSection::refreshCashDrawerPrinters);
    connect(m_reset, &QPushButton::clicked, this, &CashDrawerSettingsSection::resetCashDrawerSetup);

    column->addWidget(greyNote(
        u"يتم اختبار كل طريقة منفردة، ولن ينتقل التطبيق للطريقة التالية إلا بعد اختيار «لا، جرّب التالي»."_s, this));

    // Twelve steps of 30 degrees at 80 ms each make one turn in 960 ms. The timer runs only
    // between the two calls of setTesting().
    m_spinner.setInterval(80);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerAngle = (m_spinnerAngle + 30) % 360;
        m_configure->setIcon(SettingsWidgets::spinnerIcon(m_spinnerAngle));
    });
    // Puts the widgets into a defined state before load() has run: no printers, no confirmed
    // profile, and the configure and test buttons disabled.
    cashDrawerSettingsWidgets();
    // The host is asked after the page is built: the listing waits on the printing system.
    QTimer::singleShot(0, this, &CashDrawerSettingsSection::load);
}

// Looks the selected name up in the current list and returns a copy, so the caller's data stays
// valid if the list is replaced. A selected name that is no longer listed gives nullopt, the same
// as no selection.
std::optional<CashDrawerPrinterInfo> CashDrawerSettingsSection::selectedCashDrawerPrinter() const {
    if (!m_selected) return std::nullopt;
    for (const CashDrawerPrinterInfo& printer : m_printers)
        if (printer.name == *m_selected) return printer;
    return std::nullopt;
}

void CashDrawerSettingsSection::load() {
    QPointer<CashDrawerSettingsSection> self(this);
    CashDrawerService& service = m_deps.cashDrawer;
    // The confirmed profile is read before the printers are listed, so it is shown even when the
    // listing throws.
    m_confirmed = service.loadConfirmedProfile();
    QList<CashDrawerPrinterInfo> printers;
    try {
        printers = service.listPrinters();
    } catch (const std::exception&) {
        // The list stays empty; "تحديث الطابعات" reports the reason.
    }
    // The block may have been destroyed during the listing; from here on members are touched.
    if (!self) return;
    m_printers = printers;
    // The printer of a confirmed profile comes first; the printer name saved in the preferences is
    // used only when no profile is confirmed.
    selectAmong(m_confirmed ? m_confirmed->printerName : m_deps.preferences.getString(u"printer_name"_s).trimmed());
}

// Names are compared exactly, including case. When none matches, the first printer of the list is
// selected, and an empty list clears the selection.
void CashDrawerSettingsSection::selectAmong(const QString& wanted) {
    for (const CashDrawerPrinterInfo& printer : m_printers)
        if (printer.name == wanted) return select(wanted);
    select(m_printers.isEmpty() ? std::nullopt : std::optional<QString>(m_printers.first().name));
}

void CashDrawerSettingsSection::select(const std::optional<QString>& name) {
    m_selected = name;
    // Emitted on automatic selection too, for example on loading or after a refresh. Clearing the
    // selection emits nothing, so listeners keep the name they had.
    if (name) emit printerNameChosen(*name);
    cashDrawerSettingsWidgets();
}

// Derives the look of the block from the members and changes none of them, so it can be called
// repeatedly and after any state change.
void CashDrawerSettingsSection::cashDrawerSettingsWidgets() {
    const std::optional<CashDrawerPrinterInfo> selected = selectedCashDrawerPrinter();
    m_missing->setVisible(m_printers.isEmpty());
    m_pickerRow->setVisible(!m_printers.isEmpty());
    {
        // Refilling the box moves its current index; with signals blocked, nothing connected to
        // the picker takes that for a choice.
        const QSignalBlocker quiet(m_picker);
        m_picker->clear();
        for (const CashDrawerPrinterInfo& printer : m_printers) m_picker->addItem(printer.name, printer.name);
        // Index -1 leaves the box without a current entry when nothing is selected.
        m_picker->setCurrentIndex(selected ? m_picker->findData(selected->name) : -1);
    }
    m_details->setVisible(selected.has_value());
    if (selected)
        m_details->setText(u"التعريف: "_s + orUnknown(selected->driverName) + u"\n"_s + u"المنفذ: "_s +
                           orUnknown(selected->portName));

    if (m_confirmed) {
        m_status->setStyleSheet(
            u"#cash-drawer-status { background: #E8F5E9; border: 1px solid #81C784; border-radius: 10px; }"
            u" QLabel { color: #1B5E20; }"_s);
        m_statusIcon->setText(u"✔"_s);
        m_statusText->setText(u"تم الإعداد\n"_s + m_confirmed->printerName + u"\n"_s +
                              cashDrawerProfileLabel(*m_confirmed));
    } else {
        m_status->setStyleSheet(
            u"#cash-drawer-status { background: #FFF8E1; border: 1px solid #FFB74D; border-radius: 10px; }"
            u" QLabel { color: #7A4F01; }"_s);
        m_statusIcon->setText(u"⚠"_s);
        m_statusText->setText(u"الدرج غير مُعدّ بعد. اضغط «إعداد تلقائي» واتبع الاختبارات."_s);
    }

    // A second run cannot be started while one is active, and a run needs a printer. The test
    // button depends on the confirmed profile alone, so it stays usable when that printer is not
    // in the list.
    m_configure->setEnabled(!m_testing && selected.has_value());
    m_test->setEnabled(m_confirmed.has_value());
    m_refresh->setEnabled(!m_refreshing);
    m_reset->setVisible(m_confirmed.has_value());
}

// Switches the flag, label, icon and timer together, then repaints so that the configure button is
// disabled or enabled to match.
void CashDrawerSettingsSection::setTesting(bool testing) {
    m_testing = testing;
    m_configure->setText(testing ? u"جارٍ الاختبار..."_s : kConfigureLabel);
    if (testing) {
        m_spinner.start();
        // Shows the spinner at once; otherwise the normal icon would stay until the first timer
        // tick.
        m_configure->setIcon(SettingsWidgets::spinnerIcon(m_spinnerAngle));
    } else {
        m_spinner.stop();
        m_configure->setIcon(GlyphIcons::glyph(kConfigureGlyph, kIconColour));
    }
    cashDrawerSettingsWidgets();
}

// Sends one candidate profile at a time and waits for the user's answer after each, because only
// the user can see whether the drawer opened. A yes saves that profile and ends the run, a no goes
// on to the next one, and cancelling or closing the question ends it with the earlier confirmed
// profile untouched.
QCoro::Task<void> CashDrawerSettingsSection::configureCashDrawerAutomatically() {
    // The printer is copied, so choosing another one or refreshing the list during the questions
    // does not change what this run tests.
    const std::optional<CashDrawerPrinterInfo> printer = selectedCashDrawerPrinter();
    if (!printer || m_testing) {
        TopBarNotice::of(this).showInfo(u"اختر طابعة إيصالات متصلة أولًا."_s);
        co_return;
    }
    QPointer<CashDrawerSettingsSection> self(this);
    const QList<CashDrawerProfile> candidates = CashDrawerService::commonProfilesFor(*printer);
    setTesting(true);
    // Whatever ends the run (an answer, a failure, an exception) ends the testing state.
    struct EndsTesting {
        // The destructor runs on each way out of the coroutine, also after the page is gone, so it
        // holds a guarded pointer and not this.
        QPointer<CashDrawerSettingsSection> section;
        ~EndsTesting() {
            if (section) section->setTesting(false);
        }
    } endsTesting{self};

    for (int i = 0; i < candidates.size(); ++i) {
        // The list is const and lives in the coroutine frame, so this reference stays valid across
        // the co_await below.
        const CashDrawerProfile& candidate = candidates[i];
        const CashDrawerOpenResult sent = m_deps.cashDrawer.openLocalDrawer(candidate);
        if (!self) co_return;
        // A command that could not be sent ends the whole run: the remaining profiles are not
        // tried, and the user sees the service's message.
        if (!sent.success) {
            TopBarNotice::of(this).showError(sent.message);
            co_return;
        }
        ChoiceQuestion question;
        question.title = u"اختبار الدرج "_s + QString::number(i + 1) + u" من "_s + QString::number(candidates.size());
        question.text = u"تم إرسال طريقة: "_s + cashDrawerProfileLabel(candidate) + u"\n\nهل فُتح درج الكاشير؟"_s;
        question.answers = {u"إلغاء"_s, u"لا، جرّب التالي"_s, u"نعم، تم الفتح"_s};
        question.defaultAnswer = kOpened;
        const std::optional<int> answer = co_await askToChoose(this, std::move(question));
        // An empty optional does not compare equal to 0, so a question closed without an answer
        // needs its own test. The pointer is checked first, as the page can disappear while the
        // question is open.
        if (!self || answer == kCancelled || !answer) co_return;
        if (answer == kTryNext) continue;
        m_deps.cashDrawer.saveConfirmedProfile(candidate);
        // Set before the coroutine ends, so the repaint done by EndsTesting already shows the
        // confirmed state.
        m_confirmed = candidate;
        emit printerNameChosen(candidate.printerName);
        TopBarNotice::of(self).showSuccess(u"تم حفظ إعداد الدرج الناجح: "_s + cashDrawerProfileLabel(candidate));
        co_return;
    }
    // Reached when each candidate was answered with "try the next", or when the printer had no
    // candidates. Nothing has been saved in either case.
    TopBarNotice::of(self).showInfo(
        u"لم تنجح الطرق الشائعة مع هذه الطابعة. راجع توصيل كابل الدرج وإعدادات تعريف الطابعة."_s);
}

// Sends the confirmed profile once and reports only whether the command was sent; it asks no
// question and changes no saved state.
QCoro::Task<void> CashDrawerSettingsSection::testConfiguredCashDrawer() {
    if (!m_confirmed) {
        TopBarNotice::of(this).showInfo(u"نفّذ الإعداد التلقائي للدرج أولًا."_s);
        co_return;
    }
    const CashDrawerOpenResult sent = m_deps.cashDrawer.openLocalDrawer(*m_confirmed);
    if (sent.success)
        TopBarNotice::of(this).showSuccess(u"تم إرسال أمر الاختبار إلى الدرج."_s);
    else
        TopBarNotice::of(this).showError(sent.message);
}

// Reads the printer list again. A failed listing keeps the old list and selection and shows the
// reason, unlike load(), which stays quiet.
void CashDrawerSettingsSection::refreshCashDrawerPrinters() {
    if (m_refreshing) return;
    QPointer<CashDrawerSettingsSection> self(this);
    m_refreshing = true;
    // Disables the refresh button before the listing starts.
    cashDrawerSettingsWidgets();
    try {
        const QList<CashDrawerPrinterInfo> printers = m_deps.cashDrawer.listPrinters();
        if (!self) return;
        m_printers = printers;
        // The present selection is the wanted name, so it survives the refresh if the printer is
        // still listed; otherwise the first printer takes over.
        selectAmong(m_selected.value_or(QString()));
    } catch (const std::exception& error) {
        TopBarNotice::of(this).showError(u"تعذر اكتشاف طابعات Windows: "_s + errorText(error));
    }
    if (!self) return;
    m_refreshing = false;
    // The repaint inside select() still saw the refreshing flag set; this one enables the button
    // again.
    cashDrawerSettingsWidgets();
}

// Clears the stored profile and the copy held here, so both agree. The selected printer stays, and
// a new automatic setup can start from it.
void CashDrawerSettingsSection::resetCashDrawerSetup() {
    m_deps.cashDrawer.resetProfile();
    m_confirmed.reset();
    cashDrawerSettingsWidgets();
    TopBarNotice::of(this).showInfo(u"تمت إعادة ضبط إعداد درج الكاشير."_s);
}
