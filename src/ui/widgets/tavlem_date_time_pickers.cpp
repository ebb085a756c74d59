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
    std::function<void()> chosen;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            chosen();
            return;
        }
        QTimeEdit::keyPressEvent(event);
    }
};

// The sheet's frame around a picker made by `make`: the title over it, then
// "إلغاء" and "اختيار", which closes the sheet with what `chosen` reads off it.
template <typename Picker>
QWidget* pickerContent(TavlemBottomSheet* sheet, const QString& title, const QString& name,
                       const std::function<Picker*(QWidget*)>& make, const std::function<QVariant(Picker*)>& chosen) {
    auto* content = new QWidget(sheet);
    content->setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(content);
    auto* heading = new QLabel(title, content);
    heading->setFont(TavlemTheme::font(17, QFont::Bold));
    column->addWidget(heading);
    Picker* picker = make(content);
    picker->setObjectName(name + QStringLiteral("-picker"));
    column->addWidget(picker);
    auto* row = new QHBoxLayout;
    auto* cancel = new TavlemRaisedButton(QStringLiteral("إلغاء"), content);
    auto* choose = new TavlemRaisedButton(QStringLiteral("اختيار"), content);
    choose->setObjectName(name + QStringLiteral("-choose"));
    choose->setPrimary(true);
    row->addWidget(cancel);
    row->addWidget(choose);
    column->addLayout(row);
    QObject::connect(cancel, &QAbstractButton::clicked, sheet, [sheet] { sheet->finish(); });
    QObject::connect(choose, &QAbstractButton::clicked, sheet, [sheet, picker, chosen] { sheet->finish(chosen(picker)); });
    picker->setFocus();
    return content;
}

QCoro::Task<QVariant> showPicker(QWidget* context, std::function<QWidget*(TavlemBottomSheet*)> builder) {
    TavlemSheetOptions options;
    options.maxWidth = 520;
    co_return co_await showTavlemModalBottomSheet(context, std::move(builder), options);
}

} // namespace

QCoro::Task<std::optional<QDate>> pickTavlemDate(QWidget* context, TavlemDatePick pick) {
    std::function<QWidget*(TavlemBottomSheet*)> builder = [pick](TavlemBottomSheet* sheet) -> QWidget* {
        const std::function<QCalendarWidget*(QWidget*)> make = [&pick, sheet](QWidget* parent) {
            auto* calendar = new QCalendarWidget(parent);
            calendar->setLocale(QLocale(QLocale::Arabic, QLocale::Egypt));
            calendar->setDateRange(pick.first, pick.last);
            calendar->setSelectedDate(pick.initial);
            calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
            QObject::connect(calendar, &QCalendarWidget::activated, sheet, [sheet](QDate date) { sheet->finish(date); });
            return calendar;
        };
        return pickerContent<QCalendarWidget>(sheet, pick.title, pick.name, make,
                                              [](QCalendarWidget* calendar) { return QVariant(calendar->selectedDate()); });
    };
    const QVariant chosen = co_await showPicker(context, std::move(builder));
    if (chosen.typeId() != QMetaType::QDate) co_return std::nullopt;
    co_return chosen.toDate();
}

QCoro::Task<std::optional<QTime>> pickTavlemTime(QWidget* context, TavlemTimePick pick) {
    std::function<QWidget*(TavlemBottomSheet*)> builder = [pick](TavlemBottomSheet* sheet) -> QWidget* {
        const std::function<QTimeEdit*(QWidget*)> make = [&pick, sheet](QWidget* parent) {
            auto* editor = new TypedTime(parent);
            // Left to right before the format: a right-to-left editor reverses its sections.
            editor->setLayoutDirection(Qt::LeftToRight);
            editor->setDisplayFormat(QStringLiteral("HH:mm"));
            editor->setTime(QTime(pick.initial.hour(), pick.initial.minute()));
            editor->setFont(TavlemTheme::font(20, QFont::Bold));
            editor->setMinimumHeight(48);
            editor->chosen = [sheet, editor] { sheet->finish(editor->time()); };
            KeyboardNavigationMarkers::markOwnKeys(editor, {Qt::Key_Return, Qt::Key_Enter});
            return editor;
        };
        return pickerContent<QTimeEdit>(sheet, pick.title, pick.name, make,
                                        [](QTimeEdit* editor) { return QVariant(editor->time()); });
    };
    const QVariant chosen = co_await showPicker(context, std::move(builder));
    if (chosen.typeId() != QMetaType::QTime) co_return std::nullopt;
    co_return chosen.toTime();
}
