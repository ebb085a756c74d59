/*
 * Builds the help page from three cards: the help button's switch, the first-use training and the
 * keyboard shortcuts. The constructor creates the controls once, and refresh then fills them from
 * the preferences, the saved progress and the busy and error state; it also runs on the
 * preferences' changed signal. The switch and both training buttons pass their work to guarded,
 * which runs one action at a time, refreshes before and after it and shows a failure in the error
 * line.
 */
#include "features/training/application_help_screen.h"

#include "training/application_help_preferences.h"
#include "training/first_use_training.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_shortcuts_help.h"
#include "ui/widgets/tavlem_raised_button.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr int kMaxListWidth = 850;

QLabel* paragraph(const QString& text, QWidget* parent, int size = 14, QFont::Weight weight = QFont::Normal,
                  const QString& color = u"#37474F"_s) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(TavlemTheme::font(size, weight));
    label->setStyleSheet(u"color: %1;"_s.arg(color));
    return label;
}

// A card whose content is a column; answers the column. A plain frame, not a
// tappable tile, so the keyboard walks to the controls inside it.
QVBoxLayout* cardColumn(QWidget* parent, QFrame** card) {
    *card = new QFrame(parent);
    (*card)->setObjectName(u"app-help-card"_s);
    (*card)->setStyleSheet(
        u"QFrame#app-help-card { background: #F4F8FE; border: 1px solid #C9D8EC; border-radius: 14px; }"_s);
    // QLabel is itself a QFrame, so the object name in the style rule above keeps the card's
    // border and background off the paragraphs inside.
    auto* column = new QVBoxLayout(*card);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(10);
    return column;
}
} // namespace

ApplicationHelpScreen::ApplicationHelpScreen(ApplicationHelpPreferences& preferences, Action onRestart, Action onResume,
                                             QWidget* parent)
    : TavlemPage(u"شرح التطبيق"_s, parent), m_preferences(preferences), m_onRestart(std::move(onRestart)),
      m_onResume(std::move(onResume)) {
    setObjectName(u"application-help"_s);
    setLayoutDirection(Qt::RightToLeft);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* outer = new QWidget(scroll);
    auto* centre = new QHBoxLayout(outer);
    centre->setContentsMargins(16, 16, 16, 16);
    auto* list = new QWidget(outer);
    list->setMaximumWidth(kMaxListWidth);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_error = paragraph({}, list, 14, QFont::Bold, u"#C62828"_s);
    m_error->setObjectName(u"app-help-error"_s);
    column->addWidget(m_error);
    column->addWidget(buildHelpButtonCard(list));
    column->addWidget(buildTrainingCard(list));
    column->addWidget(buildKeyboardCard(list));
    column->addStretch(1);
    centre->addWidget(list, 1);
    scroll->setWidget(outer);
    setBody(scroll);
    connect(&m_preferences, &ApplicationHelpPreferences::changed, this, &ApplicationHelpScreen::refresh);
    // Has to follow the three build calls, since refresh uses the controls they create and gives
    // the offer and the resume button their first text.
    refresh();
}

QWidget* ApplicationHelpScreen::buildHelpButtonCard(QWidget* parent) {
    QFrame* card = nullptr;
    QVBoxLayout* column = cardColumn(parent, &card);
    m_switch = new QCheckBox(u"إظهار زر «؟» في الشريط العلوي"_s, card);
    m_switch->setObjectName(u"app-help-visibility"_s);
    m_switch->setFont(TavlemTheme::font(15, QFont::Bold));
    column->addWidget(m_switch);
    column->addWidget(paragraph(u"افتح شرح الصفحة الحالية من زر المساعدة. يحفظ اختيارك على هذا الجهاز."_s, card, 13,
                                QFont::Normal, u"#607D8B"_s));
    column->addWidget(
        paragraph(u"الشرح يحدد الجزء المقصود باللون الأصفر، مع التالي والسابق وقائمة للانتقال إلى أي خطوة."_s, card));
    // With true stored, a click arrives here as false. The first refresh in guarded ticks the box
    // again, the write runs, and the last refresh shows whatever is then stored, so a failed write
    // needs no undo.
    connect(m_switch, &QCheckBox::toggled, this, [this](bool value) {
        // The switch shows the stored value until the write succeeded.
        if (value == m_preferences.showHelpButton()) return;
        // The action holds a guarded pointer instead of the page, because it runs in a coroutine
        // that can outlive the page; if the preferences are gone it does nothing.
        QPointer<ApplicationHelpPreferences> preferences(&m_preferences);
        guarded([preferences, value]() -> QCoro::Task<void> {
            if (preferences) preferences->setShowHelpButton(value);
            co_return;
        });
    });
    return card;
}

QWidget* ApplicationHelpScreen::buildTrainingCard(QWidget* parent) {
    QFrame* card = nullptr;
    QVBoxLayout* column = cardColumn(parent, &card);
    auto* titleRow = new QHBoxLayout;
    auto* rocket = new QLabel(u"🚀"_s, card);
    rocket->setFont(TavlemTheme::font(24));
    titleRow->addWidget(rocket);
    titleRow->addWidget(paragraph(u"ابدأ أول يوم مع تافليم"_s, card, 18, QFont::Bold, u"#0D47A1"_s), 1);
    column->addLayout(titleRow);
    column->addWidget(paragraph(
        u"قائمة مهام على صفحات التطبيق العادية. يرشدك مربع صغير وسهم متحرك إلى الأزرار والحقول، وتكتمل المهمة بعد نجاح العملية الفعلية."_s,
        card));
    m_offer = paragraph({}, card, 13, QFont::Bold, u"#5D4037"_s);
    m_offer->setObjectName(u"app-help-offer"_s);
    column->addWidget(m_offer);
    // Its text depends on the saved progress, so refresh sets it and hides the button when there
    // is nothing to resume.
    m_resume = new TavlemRaisedButton({}, card);
    m_resume->setObjectName(u"app-help-resume"_s);
    m_resume->setPrimary(true);
    // The returned task is not awaited: the action starts at once, and guarded itself reports a
    // failure on the page.
    connect(m_resume, &QAbstractButton::clicked, this, [this] { guarded(m_onResume); });
    column->addWidget(m_resume);
    m_restart = new TavlemRaisedButton(u"بدء التجربة من جديد"_s, card);
    m_restart->setObjectName(u"app-help-restart"_s);
    connect(m_restart, &QAbstractButton::clicked, this, [this] { guarded(m_onRestart); });
    column->addWidget(m_restart);
    column->addWidget(paragraph(
        u"المهام تستخدم بيانات محلك الفعلية. إعادة قائمة المهام لا تحذف بياناتك ولا تنفذ عمليات تلقائيًا. يحفظ تقدم الإرشاد محليًا على هذا الجهاز."_s,
        card, 13, QFont::Normal, u"#607D8B"_s));
    return card;
}

QWidget* ApplicationHelpScreen::buildKeyboardCard(QWidget* parent) {
    QFrame* card = nullptr;
    QVBoxLayout* column = cardColumn(parent, &card);
    auto* toggle = new QToolButton(card);
    toggle->setObjectName(u"keyboard-controls-help"_s);
    toggle->setText(u"التحكم بالكيبورد"_s);
    toggle->setFont(TavlemTheme::font(15, QFont::Bold));
    toggle->setCheckable(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::LeftArrow);
    toggle->setAutoRaise(true);
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column->addWidget(toggle);
    auto* shortcuts = new KeyboardShortcutsHelp(card);
    // Starts closed to match the unchecked toggle and its left arrow, as toggled fires only on a
    // change.
    shortcuts->setVisible(false);
    column->addWidget(shortcuts);
    connect(toggle, &QToolButton::toggled, shortcuts, [toggle, shortcuts](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::LeftArrow);
        shortcuts->setVisible(open);
    });
    return card;
}

void ApplicationHelpScreen::refresh() {
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
    {
        // Without the blocker, showing a changed stored value would fire toggled as if the user
        // had clicked.
        const QSignalBlocker quiet(m_switch);
        m_switch->setChecked(m_preferences.showHelpButton());
    }
    m_offer->setText(m_preferences.shouldOfferTraining()
                         ? u"التجربة ستعرض عند تشغيل التطبيق حتى إكمالها أو اختيار عدم الظهور مرة أخرى."_s
                         : u"العرض التلقائي متوقف على هذا الجهاز. يمكنك إعادة التجربة متى أردت."_s);
    const FirstUseTraining training = FirstUseTraining::restore(m_preferences.progress());
    // The training counts as finished only when the review task is the current one and is done;
    // until then, existing progress keeps the resume button visible.
    const bool finished = training.task() == TrainingTask::review && training.taskDone();
    m_resume->setVisible(training.hasProgress() && !finished);
    m_resume->setText(u"متابعة التجربة — "_s + training.info().title);
    for (QWidget* control :
         {static_cast<QWidget*>(m_switch), static_cast<QWidget*>(m_resume), static_cast<QWidget*>(m_restart)})
        control->setEnabled(!m_busy);
}

// The action is taken by value, so it and what its lambda captured stay alive in the coroutine
// frame across the co_await. A call during a running action is dropped, not queued, and an empty
// action is ignored without an error.
QCoro::Task<void> ApplicationHelpScreen::guarded(Action action) {
    if (m_busy || !action) co_return;
    m_busy = true;
    m_errorText.reset();
    refresh();
    // The page may be closed while the action is awaited, so no member may be touched after the
    // await until this pointer has been checked.
    QPointer<ApplicationHelpScreen> self(this);
    bool failed = false;
    try {
        co_await action();
    } catch (const std::exception&) {
        // Only a local flag is set here, because the page may no longer exist.
        failed = true;
    }
    if (!self) co_return;
    if (failed) m_errorText = u"تعذر حفظ الاختيار أو فتح التجربة. حاول مجددًا."_s;
    // Cleared before refresh, which would otherwise leave the controls disabled.
    m_busy = false;
    refresh();
}
