/*
 * Lets the user choose a date or a time in a modal bottom sheet and hands the value to the
 * awaiting caller. Each public function gives showPicker one callable that makes the picker and
 * one that reads it. The value travels through the sheet's finish() as a QVariant, sent by the
 * choose button or by the picker itself, and showPicker turns it back into a typed optional, empty
 * when nothing was chosen.
 */
#include "ui/widgets/tavlem_date_time_pickers.h"

#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/keyboard_navigation_markers.h"
#include "ui/widgets/tavlem_bottom_sheet.h"
#include "ui/widgets/tavlem_raised_button.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <functional>

namespace {

// Hours and minutes typed on the 24-hour clock, whatever the locale says;
// Enter chooses them.
class TypedTime : public QTimeEdit {
public:
    using QTimeEdit::QTimeEdit;
    // Called without a check, so it must be set before the editor can receive Enter: an empty
    // std::function throws.
    std::function<void()> chosen;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // Closing the sheet here is possible because finish() only schedules the deletion, so
            // this editor still exists when the call returns.
            chosen();
            return;
        }
        QTimeEdit::keyPressEvent(event);
    }
};

// A picker made by `make` in a modal sheet: the title over it, then "إلغاء"
// and "اختيار", which closes the sheet with what `read` takes off the picker.
template <typename Value, typename Picker>
QCoro::Task<std::optional<Value>> showPicker(QWidget* context, QString title, QString name,
                                             std::function<Picker*(QWidget*, TavlemBottomSheet*)> make,
                                             std::function<Value(Picker*)> read) {
    // Runs before the sheet is shown. The choose button's handler keeps its own copy of `read`,
    // since it fires long after this builder has returned.
    std::function<QWidget*(TavlemBottomSheet*)> builder = [=](TavlemBottomSheet* sheet) -> QWidget* {
        auto* content = new QWidget(sheet);
        content->setLayoutDirection(Qt::RightToLeft);
        auto* column = new QVBoxLayout(content);
        auto* heading = new QLabel(title, content);
        heading->setFont(TavlemTheme::font(17, QFont::Bold));
        column->addWidget(heading);
        Picker* picker = make(content, sheet);
        picker->setObjectName(name + QStringLiteral("-picker"));
        column->addWidget(picker);
        auto* row = new QHBoxLayout;
        auto* cancel = new TavlemRaisedButton(QStringLiteral("إلغاء"), content);
        auto* choose = new TavlemRaisedButton(QStringLiteral("اختيار"), content);
        choose->setObjectName(name + QStringLiteral("-choose"));
        choose->setPrimary(true);
        // In a right-to-left row the first button added, the cancel one, stands on the right.
        row->addWidget(cancel);
        row->addWidget(choose);
        column->addLayout(row);
        // Finishes with an empty QVariant, the same result as a dismissal by Escape or a barrier
        // tap.
        QObject::connect(cancel, &QAbstractButton::clicked, sheet, [sheet] { sheet->finish(); });
        QObject::connect(choose, &QAbstractButton::clicked, sheet,
                         [sheet, picker, read] { sheet->finish(QVariant::fromValue(read(picker))); });
        picker->setFocus();
        return content;
    };
    TavlemSheetOptions options;
    options.maxWidth = 520;
    const QVariant chosen = co_await showTavlemModalBottomSheet(context, std::move(builder), options);
    // An empty QVariant has no matching type, so cancelling gives nullopt. Without this check
    // value() would return a default-constructed Value, which the caller would take for a choice.
    if (chosen.metaType() != QMetaType::fromType<Value>()) co_return std::nullopt;
    co_return chosen.value<Value>();
}

} // namespace

QCoro::Task<std::optional<QDate>> pickTavlemDate(QWidget* context, TavlemDatePick pick) {
    std::function<QCalendarWidget*(QWidget*, TavlemBottomSheet*)> make = [pick](QWidget* parent,
                                                                                TavlemBottomSheet* sheet) {
        auto* calendar = new QCalendarWidget(parent);
        calendar->setLocale(QLocale(QLocale::Arabic, QLocale::Egypt));
        calendar->setDateRange(pick.first, pick.last);
        // An initial date outside the range ends up at its nearest end.
        calendar->setSelectedDate(pick.initial);
        calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        // A double click or Enter on a day closes the sheet at once, while a single click only
        // selects it for the choose button. The QDate becomes a QVariant of the very type
        // showPicker checks for.
        QObject::connect(calendar, &QCalendarWidget::activated, sheet, [sheet](QDate date) { sheet->finish(date); });
        return calendar;
    };
    std::function<QDate(QCalendarWidget*)> read = [](QCalendarWidget* calendar) { return calendar->selectedDate(); };
    co_return co_await showPicker<QDate, QCalendarWidget>(context, pick.title, pick.name, std::move(make),
                                                          std::move(read));
}

QCoro::Task<std::optional<QTime>> pickTavlemTime(QWidget* context, TavlemTimePick pick) {
    std::function<QTimeEdit*(QWidget*, TavlemBottomSheet*)> make = [pick](QWidget* parent, TavlemBottomSheet* sheet) {
        auto* editor = new TypedTime(parent);
        // Left to right before the format: a right-to-left editor reverses its sections.
        editor->setLayoutDirection(Qt::LeftToRight);
        editor->setDisplayFormat(QStringLiteral("HH:mm"));
        // Drops the seconds, which the format doesn't show: 14:35:42 is edited and returned as
        // 14:35:00.
        editor->setTime(QTime(pick.initial.hour(), pick.initial.minute()));
        editor->setFont(TavlemTheme::font(20, QFont::Bold));
        editor->setMinimumHeight(48);
        editor->chosen = [sheet, editor] { sheet->finish(editor->time()); };
        KeyboardNavigationMarkers::markOwnKeys(editor, {Qt::Key_Return, Qt::Key_Enter});
        return static_cast<QTimeEdit*>(editor);
    };
    std::function<QTime(QTimeEdit*)> read = [](QTimeEdit* editor) { return editor->time(); };
    co_return co_await showPicker<QTime, QTimeEdit>(context, pick.title, pick.name, std::move(make), std::move(read));
}
