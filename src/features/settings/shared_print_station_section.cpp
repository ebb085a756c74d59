/*
 * Shows which device of the shop receives labels, receipts and drawer jobs, and lets an admin
 * change it. refresh() reads the settings, the stored printers, this device's id and the local
 * printers into members, and render() brings the widgets in line with those members. Choosing a
 * target or linking this device goes through run(), which checks the rights, performs the service
 * call and then refreshes. m_busy covers both the reading and the writing: it shows the progress
 * bar and disables the controls. Each resource has its own box of widgets, found by its enum
 * value.
 */
#include "features/settings/shared_print_station_section.h"

#include "errors/tavlem_error.h"
#include "features/settings/settings_widgets.h"
#include "services/shop_context.h"
#include "ui/theme/tavlem_theme.h"
#include "ui/widgets/top_bar_notice.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kNoRight = u"ليس لديك صلاحية لتعديل إعدادات الطباعة المشتركة"_s;
const QString kPrintersWarning = u"تعذر تحميل الطابعات المحلية. يمكنك ربط الدرج أو اختيار جهاز استقبال مسجل."_s;

QLabel* note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(u"color: #5B6B80;"_s);
    return label;
}

// A null or missing field reads as an empty string, which the rest of the code treats as "none".
QString textOf(const QVariant& value) { return value.isNull() ? QString() : value.toString(); }

} // namespace

StationDevice StationDevice::fromAnswer(const QVariantMap& row) {
    StationDevice device{
        textOf(row.value(u"device_id"_s)), textOf(row.value(u"name"_s)), row.value(u"online"_s).toBool(), {}};
    const QVariant resources = row.value(u"resources"_s);
    // Without a list, `resources` stays unset, which offers() reads as no restriction. An empty
    // list is different: that device offers nothing.
    if (resources.typeId() == QMetaType::QVariantList || resources.typeId() == QMetaType::QStringList)
        device.resources = resources.toStringList();
    return device;
}

// The current target is offered whatever it lists, so the box can still show it. A device listing
// only labels is thus left out for receipts unless receipts are already linked to it.
bool StationDevice::offers(SharedPrintResource resource, const QString& currentTarget) const {
    return !resources || resources->contains(SharedPrintResources::name(resource)) || id == currentTarget;
}

SharedPrintStationSection::SharedPrintStationSection(SettingsDependencies deps, QWidget* parent)
    : QWidget(parent), m_deps(deps), m_service(&deps.sharedPrint) {
    setObjectName(u"shared-print-station-section"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget* card = SettingsWidgets::card(this);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 10, 16, 12);
    column->setSpacing(10);

    m_header = new QToolButton(card);
    m_header->setObjectName(u"app_settings_الطابعات والدرج المشترك"_s);
    m_header->setText(
        u"🖨️  الطابعات والدرج المشترك\nجهاز استقبال مستقل للملصقات والفواتير والدرج"_s);
    m_header->setAccessibleName(u"الطابعات والدرج المشترك"_s);
    m_header->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_header->setFont(TavlemTheme::font(14, QFont::Bold));
    m_header->setStyleSheet(u"QToolButton { border: none; text-align: right; padding: 6px; }"_s);
    m_header->setCheckable(true);
    column->addWidget(m_header);

    auto* content = new QWidget(card);
    // Matches the header, which starts unchecked. From then on its toggled signal opens and closes
    // the section.
    content->setVisible(false);
    connect(m_header, &QToolButton::toggled, content, &QWidget::setVisible);
    column->addWidget(content);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    body->addWidget(note(
        u"يمكن ربط الخيارات الثلاثة بجهاز واحد أو توزيعها على أجهزة مختلفة. اترك تافليم مفتوحًا ومتصلًا بالإنترنت على كل جهاز استقبال. صاحب المحل يحدد الاختيارات وتستخدمها بقية أجهزة المحل."_s,
        content));
    m_progress = new QProgressBar(content);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);
    body->addWidget(m_progress);
    m_errorLabel = new QLabel(content);
    m_errorLabel->setObjectName(u"shared-print-error"_s);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(u"color: #D32F2F;"_s);
    body->addWidget(m_errorLabel);
    m_warningLabel = note({}, content);
    m_warningLabel->setObjectName(u"shared-print-printer-warning"_s);
    body->addWidget(m_warningLabel);
    for (SharedPrintResource resource : SharedPrintResources::all) {
        // The enum value is the index into m_boxes, so the values have to stay within the array's
        // size. The click handlers look up boxes and printers by resource too.
        ResourceBox& box = m_boxes[std::size_t(resource)];
        box.resource = resource;
        body->addWidget(resourceSection(box, content));
    }
    // Starts with the service's present text; the connection below carries later changes, so
    // render() leaves this label alone.
    m_statusText = note(m_service->statusText(), content);
    m_statusText->setObjectName(u"shared-print-status"_s);
    connect(m_service, &SharedPrintService::statusTextChanged, m_statusText, &QLabel::setText);
    body->addWidget(m_statusText);
    m_refresh = new QPushButton(u"⟳  تحديث الأجهزة والطابعات"_s, content);
    m_refresh->setObjectName(u"shared-print-refresh"_s);
    m_refresh->setFlat(true);
    connect(m_refresh, &QPushButton::clicked, this, [this] { refresh(); });
    body->addWidget(m_refresh, 0, Qt::AlignRight);

    // Gives the empty widgets a consistent state before anything has been read.
    render();
    // Starts the first read from the event loop, after the constructor has returned. With `this`
    // as context, the call is dropped if the section is destroyed first.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

// Builds the widgets of one resource and stores them in `box`. The texts that depend on loaded
// data stay empty until renderBox() fills them.
QWidget* SharedPrintStationSection::resourceSection(ResourceBox& box, QWidget* parent) {
    const QString name = SharedPrintResources::name(box.resource);
    box.box = new QWidget(parent);
    box.box->setObjectName(u"shared-resource-"_s + name);
    box.box->setAttribute(Qt::WA_StyledBackground);
    box.box->setStyleSheet(
        u"QWidget#shared-resource-%1 { border: 1px solid #DDE3EA; border-radius: 10px; }"_s.arg(name));
    auto* column = new QVBoxLayout(box.box);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(6);
    auto* caption = new QLabel(SharedPrintResources::caption(box.resource), box.box);
    caption->setFont(TavlemTheme::font(14, QFont::Bold));
    column->addWidget(caption);

    box.status = new QLabel(box.box);
    box.status->setObjectName(u"link-status-"_s + name);
    box.status->setWordWrap(true);
    column->addWidget(box.status);
    box.device = new QLabel(box.box);
    box.device->setObjectName(u"link-device-"_s + name);
    column->addWidget(box.device);
    box.online = new QLabel(box.box);
    box.online->setObjectName(u"link-online-"_s + name);
    box.online->setFont(TavlemTheme::font(12));
    column->addWidget(box.online);

    auto* targetsCaption = new QLabel(u"جهاز الاستقبال"_s, box.box);
    column->addWidget(targetsCaption);
    box.targets = new QComboBox(box.box);
    box.targets->setObjectName(u"target-"_s + name);
    box.targets->setAccessibleName(u"جهاز الاستقبال"_s);
    box.targets->setMinimumHeight(36);
    targetsCaption->setBuddy(box.targets);
    column->addWidget(box.targets);
    const SharedPrintResource resource = box.resource;
    // activated() fires for a user's choice only. renderBox() also changes this box, and a signal
    // that reacted to that would start a write on each render.
    connect(box.targets, &QComboBox::activated, this, [this, resource](int index) {
        // The first entry carries an empty id, so choosing local use passes an empty device id to
        // the service.
        const QString deviceId = m_boxes[std::size_t(resource)].targets->itemData(index).toString();
        // The action captures the service and not the section, so it needs nothing from this
        // widget once it has started.
        SharedPrintService* service = m_service;
        run([service, deviceId, resource] { return service->selectDevice(deviceId, resource); });
    });

    // The drawer needs no printer, so it gets a hint in place of a picker; renderBox() tests
    // box.printers before using it.
    if (box.resource == SharedPrintResource::drawer) {
        column->addWidget(note(
            u"اضبط الدرج المتصل بهذا الكمبيوتر من قسم «درج الكاشير» أدناه. لا يلزم تحديد طابعة فواتير أو ملصقات لمشاركته."_s,
            box.box));
    } else {
        box.printers = printerPicker(box, box.box);
    }

    box.link = new QPushButton(box.box);
    box.link->setObjectName(u"link-"_s + name);
    box.link->setMinimumHeight(38);
    connect(box.link, &QPushButton::clicked, this, [this, resource] {
        // Looked up at the time of the click, so it uses the latest choice and printer list. The
        // drawer passes no printer at all.
        const std::optional<LocalPrinter> printer =
            resource == SharedPrintResource::drawer ? std::nullopt : printerWithId(chosenPrinter(resource));
        SharedPrintService* service = m_service;
        run([service, printer, resource] { return service->useThisDevice(printer, resource); });
    });
    column->addWidget(box.link);
    return box.box;
}

// Adds its caption and picker to the parent's layout, so that layout must exist already;
// resourceSection() creates it first.
QComboBox* SharedPrintStationSection::printerPicker(ResourceBox& box, QWidget* parent) {
    auto* caption = new QLabel(u"الطابعة المتصلة بهذا الجهاز"_s, parent);
    parent->layout()->addWidget(caption);
    auto* picker = new QComboBox(parent);
    picker->setObjectName(u"printer-"_s + SharedPrintResources::name(box.resource));
    picker->setAccessibleName(u"الطابعة المتصلة بهذا الجهاز"_s);
    picker->setMinimumHeight(36);
    caption->setBuddy(picker);
    parent->layout()->addWidget(picker);
    const SharedPrintResource resource = box.resource;
    // Only the choice changes; nothing is stored until this device is linked.
    connect(picker, &QComboBox::activated, this, [this, resource, picker](int index) {
        // Assigns through the returned reference. Rendering afterwards updates the link button,
        // which depends on this choice.
        chosenPrinter(resource) = picker->itemData(index).toString();
        render();
    });
    return picker;
}

// Returns a reference so that callers can both read and set the choice. Anything but the label
// resource gives the receipt printer, so callers rule out the drawer beforehand.
QString& SharedPrintStationSection::chosenPrinter(SharedPrintResource resource) {
    return resource == SharedPrintResource::label ? m_labelPrinter : m_receiptPrinter;
}

// An empty id means that no printer is chosen and never matches. A printer that has left
// m_printers is not found either.
std::optional<LocalPrinter> SharedPrintStationSection::printerWithId(const QString& id) const {
    for (const LocalPrinter& printer : m_printers)
        if (!id.isEmpty() && printer.id == id) return printer;
    return std::nullopt;
}

// Reads everything again and renders twice: once to show the progress bar and once with the result
// or the error.
QCoro::Task<void> SharedPrintStationSection::refresh() {
    QPointer<SharedPrintStationSection> self(this);
    SharedPrintService* service = m_service;
    m_busy = true;
    m_error.clear();
    m_printerWarning.clear();
    render();
    try {
        QCoro::Task<QVariantMap> reading = service->settings();
        const QVariantMap answer = co_await std::move(reading);
        // The section may have been destroyed during the wait, so this test follows each one
        // before a member is touched. The service is used through a local pointer for the same
        // reason.
        if (!self) co_return;
        QCoro::Task<std::optional<std::pair<QString, QString>>> storedReading = service->localPrinterUrls();
        const std::optional<std::pair<QString, QString>> stored = co_await std::move(storedReading);
        if (!self) co_return;
        QCoro::Task<QString> idReading = service->currentDeviceId();
        const QString deviceId = co_await std::move(idReading);
        if (!self) co_return;
        // Results are gathered in locals and moved to the members only after all the waits, so a
        // failed read leaves the earlier devices and links in place.
        QList<LocalPrinter> printers;
        QString warning;
        // A failure to list printers has its own handler, because the drawer and the choice of a
        // receiving device work without them. It ends as a warning instead of an error, and the
        // printer list is then empty.
        try {
            printers = service->listLocalPrinters();
        } catch (const std::exception&) {
            warning = kPrintersWarning;
        }
        m_devices.clear();
        for (const QVariant& row : answer.value(u"devices"_s).toList())
            m_devices.append(StationDevice::fromAnswer(row.toMap()));
        m_currentDeviceId = deviceId;
        // Not reset by a later failure: the last known links stay on display, while m_error blocks
        // the controls that would change them.
        m_loaded = true;
        for (SharedPrintResource resource : SharedPrintResources::all)
            target(resource) = SharedPrintResources::linkedDevice(answer, resource);
        m_printers = printers;
        m_printerWarning = warning;
        // Has to follow the assignment of m_printers, against which it checks the choices.
        takeOverPrinters(stored);
    } catch (const std::exception& e) {
        if (!self) co_return;
        m_error = u"تعذر تحميل أجهزة الاستقبال: "_s + errorText(e);
    }
    m_busy = false;
    render();
}

// Settles the two printer choices after a read. A choice already made on the page wins over the
// stored one, and one that is not in m_printers is replaced. With A stored for receipts, B for
// labels, and B and C present with C as default, receipts move to C and labels stay on B.
void SharedPrintStationSection::takeOverPrinters(const std::optional<std::pair<QString, QString>>& stored) {
    if (m_receiptPrinter.isEmpty() && stored) m_receiptPrinter = stored->first;
    if (m_labelPrinter.isEmpty() && stored) m_labelPrinter = stored->second;
    if (!printerWithId(m_receiptPrinter)) {
        const auto byDefault =
            std::find_if(m_printers.cbegin(), m_printers.cend(), [](const LocalPrinter& p) { return p.isDefault; });
        // Falls back to the default printer, then to the first one, then to none when the list is
        // empty.
        m_receiptPrinter = byDefault != m_printers.cend() ? byDefault->id
                           : m_printers.isEmpty()         ? QString()
                                                          : m_printers.first().id;
    }
    // Uses the receipt choice as its fallback, so the receipt printer must be settled first.
    if (!printerWithId(m_labelPrinter)) m_labelPrinter = m_receiptPrinter;
}

// Common path for writes: one at a time, with a notice for the outcome. `action` is taken by
// value, so the callable stays alive in the coroutine while its task runs.
QCoro::Task<void> SharedPrintStationSection::run(std::function<QCoro::Task<void>()> action) {
    if (m_busy) co_return;
    QPointer<SharedPrintStationSection> self(this);
    m_busy = true;
    render();
    // The missing right is thrown inside the block so that it reaches the same handler as a failed
    // call and appears as the same kind of notice; the action is then not started.
    try {
        // The backend refuses linking to anyone else as well; the page says so before asking it.
        if (!m_deps.shop.permissions().admin()) throw StateError(kNoRight);
        QCoro::Task<void> acting = action();
        co_await std::move(acting);
        if (self) TopBarNotice::of(self).showSuccess(u"تم حفظ إعداد المشاركة"_s);
    } catch (const std::exception& e) {
        if (self) TopBarNotice::of(self).showError(u"تعذر الحفظ: "_s + errorText(e));
    }
    if (!self) co_return;
    // Cleared before the refresh, which sets it again for its own read.
    m_busy = false;
    render();
    // The links are read again after a failure as well as after a success.
    QCoro::Task<void> reading = refresh();
    co_await std::move(reading);
}

// Brings the widgets in line with the members. Code that changes m_busy, an error text, a printer
// choice or the loaded data has to call it afterwards.
void SharedPrintStationSection::render() {
    m_progress->setVisible(m_busy);
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    m_warningLabel->setText(m_printerWarning);
    m_warningLabel->setVisible(!m_printerWarning.isEmpty());
    for (ResourceBox& box : m_boxes) renderBox(box);
    m_refresh->setEnabled(!m_busy);
}

void SharedPrintStationSection::renderBox(ResourceBox& box) {
    const QString current = target(box.resource);
    linkStatus(box, current);

    // Pointers into m_devices, valid only because the list does not change during this call.
    QList<const StationDevice*> candidates;
    for (const StationDevice& device : m_devices)
        if (device.offers(box.resource, current)) candidates.append(&device);
    const QString targetsKey = current + QLatin1Char(':') + QString::number(candidates.size());
    if (targetsKey != box.targetsShown) {
        box.targetsShown = targetsKey;
        box.targets->clear();
        box.targets->addItem(box.resource == SharedPrintResource::drawer ? u"استخدام الدرج المحلي على كل جهاز"_s
                                                                         : u"الطباعة المحلية على كل جهاز"_s,
                             QString());
        for (const StationDevice* device : candidates)
            box.targets->addItem(device->name + u" — "_s + (device->online ? u"متصل"_s : u"غير متصل"_s), device->id);
        // An empty target finds the first entry, whose id is empty. A target missing from the
        // devices gives -1, which leaves the box without a selection.
        box.targets->setCurrentIndex(box.targets->findData(current));
    }
    // After a failed read the links shown may be out of date, so changing them is blocked until a
    // refresh succeeds.
    box.targets->setEnabled(!m_busy && m_error.isEmpty());

    const bool needsPrinter = box.resource != SharedPrintResource::drawer;
    if (box.printers) {
        const QString& chosen = chosenPrinter(box.resource);
        QStringList ids;
        for (const LocalPrinter& printer : m_printers) ids << printer.id;
        // The picker is refilled only when the choice or the list of ids changes, so other renders
        // leave it undisturbed. Choice A with printers A and B gives the key "A\nA\nB".
        const QString printersKey = chosen + QLatin1Char('\n') + ids.join(QLatin1Char('\n'));
        if (printersKey != box.printersShown) {
            box.printersShown = printersKey;
            box.printers->clear();
            for (const LocalPrinter& printer : m_printers) box.printers->addItem(printer.name, printer.id);
            box.printers->setCurrentIndex(box.printers->findData(chosen));
        }
        box.printers->setEnabled(!m_busy);
    }

    // The test for an empty target matters before the first load, when the target and this
    // device's id can both be empty and would count as equal.
    const bool thisDevice = !current.isEmpty() && current == m_currentDeviceId;
    const QString caption = SharedPrintResources::caption(box.resource);
    box.link->setText(thisDevice ? u"✓  تحديث ربط "_s + caption + u" بهذا الجهاز"_s
                                 : u"🖥  ربط "_s + caption + u" بهذا الجهاز"_s);
    // Labels and receipts need a chosen printer that is still in the list; the drawer can be
    // linked without one.
    box.link->setEnabled(!m_busy && m_error.isEmpty() && (!needsPrinter || printerWithId(chosenPrinter(box.resource))));
}

// Fills the status lines of one box. Before the first successful read it says only that loading is
// under way or has failed, since an empty target then does not yet mean that nothing is linked.
void SharedPrintStationSection::linkStatus(ResourceBox& box, const QString& target) {
    const bool linked = m_loaded && !target.isEmpty();
    const StationDevice* device = nullptr;
    for (const StationDevice& candidate : m_devices)
        if (candidate.id == target) {
            device = &candidate;
            break;
        }
    // A target that is not among the devices, or whose name is blank, gets a general wording
    // instead of an empty name.
    const QString name =
        device && !device->name.trimmed().isEmpty() ? device->name.trimmed() : u"جهاز الاستقبال المحدد"_s;
    const bool thisDevice = !target.isEmpty() && target == m_currentDeviceId;

    QString first;
    if (m_loaded)
        first = thisDevice ? u"مرتبط بهذا الجهاز"_s
                : linked   ? u"مرتبط بالجهاز: "_s + name
                           : u"غير مرتبط بجهاز مشترك — الاستخدام المحلي"_s;
    else
        first = m_error.isEmpty() ? u"جارٍ تحميل حالة الربط..."_s : u"تعذر التحقق من حالة الربط"_s;
    box.status->setText((linked ? u"🔗 "_s : u"○ "_s) + first);
    box.status->setStyleSheet(linked ? u"color: #2E7D32; font-weight: bold;"_s
                                     : u"color: #6B7785; font-weight: bold;"_s);

    box.device->setText(u"الجهاز: "_s + name);
    // Shown only for this device, because its status line leaves out the name; for another device
    // the status line already contains it.
    box.device->setVisible(m_loaded && thisDevice);
    box.online->setText(device && device->online ? u"الجهاز متصل"_s : u"الجهاز غير متصل حاليًا"_s);
    // Hidden when the target is not among the devices: its state is unknown then, and the text
    // above would call it offline.
    box.online->setVisible(linked && device);
}
