/*
 * Runs the shared print queue from end to end: one installation sends PDFs and drawer commands,
 * another receives them as the station and carries them out on fake devices. The sender's service
 * is hooked into the PDF router and the drawer service, so tests print through the ordinary calls;
 * a job becomes a row in v2_print_jobs, is claimed and finished by the station, and its result or
 * error text returns to the sender. A linked service keeps polling until stop(), so a test that
 * claims jobs by hand has to stop the receiver first. Some tests call the backend procedure
 * directly to check the rules it enforces itself.
 */
#include "client_stand_in.h"
#include "errors/tavlem_error.h"
#include "print_station_installation.h"
#include "services/cash_drawer_service.h"
#include "services/printer_service.h"
#include "services/secret_store.h"
#include "services/shared_print_service.h"
#include "services/supabase_session_service.h"
#include "support/await_task.h"
#include "support/no_printers_drawer_channel.h"
#include "support/temp_app_dir.h"
#include "utils/app_preferences.h"

#include <QFile>
#include <QUuid>

namespace {

// Short waits keep the tests quick, while 1000 status rounds of 30 ms still add up to 30 seconds
// for a slow station to answer.
const SharedPrintService::Timings kQuickStation{.receiverPoll = std::chrono::milliseconds(40),
                                                .statusWait = std::chrono::milliseconds(30),
                                                .statusRounds = 1000,
                                                .callTimeout = std::chrono::milliseconds(60000)};

// A: the application's own installation (shared client, preferences, secret
// store), the shop's owner, whose prints and drawer go through the station.
// B: another installation signed in as a manager (or employee) of the shop.
class SharedPrintStationTest : public ClientStandInTest {
protected:
    void SetUp() override {
        ClientStandInTest::SetUp();
        if (HasFatalFailure()) return;
        shopId = awaitTask(SupabaseSessionService::instance().ensureSessionAndShop(QStringLiteral("اسم المحل")));
        a = std::make_unique<SharedPrintService>(
            SharedPrintService::applicationDevice(drawer, secrets, *senderPrinters));
        a->setTimings(kQuickStation);
        // From here on the router and the drawer ask this service first, and use the local printer
        // or drawer only when no station is linked.
        a->installHooks(router, drawer);
    }
    void TearDown() override {
        // Both services stop before either is destroyed and before the base fixture's teardown, so
        // no receiver is left polling.
        if (b) b->service->stop();
        if (a) a->stop();
        b.reset();
        a.reset();
        ClientStandInTest::TearDown();
    }
    // The service is built from the installation's device. Declared last, it is destroyed first.
    struct Station {
        std::unique_ptr<OtherInstallation> installation;
        std::unique_ptr<SharedPrintService> service;
    };
    // Another installation signed in as a member of the shop with `role`.
    std::unique_ptr<Station> join(const QString& role) {
        auto station = std::make_unique<Station>();
        station->installation = std::make_unique<OtherInstallation>(config());
        awaitTask(station->installation->client.auth().signInAnonymously());
        const QString userId = station->installation->client.auth().currentUser()->id;
        // The membership needs the user id, which exists only after the sign-in. Joining links
        // nothing; a test makes the station a receiver with useThisDevice.
        backend.sql(
            QStringLiteral("INSERT INTO v2_shop_members (shop_id, user_id, role, is_active) VALUES ($1, $2, $3, true)"),
            {shopId, userId, role});
        station->service = std::make_unique<SharedPrintService>(station->installation->device(shopId));
        station->service->setTimings(kQuickStation);
        return station;
    }
    Station& stationB() {
        // Created on first use, so a test that never asks for B runs in a shop without a station.
        if (!b) b = join(QStringLiteral("manager"));
        return *b;
    }
    QVariantMap command(BackendClient& client, const QString& action, const QVariantMap& payload) {
        // Calls the procedure without SharedPrintService in between, so a refusal seen through it
        // is the backend's own and not a check made in the client.
        return awaitTask(client.rpc(QStringLiteral("v2_print_command"),
                                    {{"p_shop_id", shopId}, {"p_action", action}, {"p_payload", payload}}))
            .toMap();
    }
    static QString failureOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const std::exception& e) {
            return errorText(e);
        }
        // An empty text means that the call did not throw, and tests compare against that.
        return {};
    }
    QCoro::Task<bool> printPdf(qsizetype size, bool label = false) {
        // The bytes are filler of the wanted size. The builder captures them by value because it
        // may run after this function has returned its task.
        const QByteArray pdf(size, 'x');
        return router.layoutPdf(
            QSizeF(226, 600), QStringLiteral("ticket.pdf"), [pdf](QSizeF) { return pdf; }, label);
    }

    // Order matters below: the router is built from senderPrinters and the drawer service from its
    // channel, and the two services come last so that they would be destroyed first.
    QString shopId;
    std::shared_ptr<StationPrinters> senderPrinters = std::make_shared<StationPrinters>();
    PdfPrintRouter router{*senderPrinters};
    NoPrintersDrawerChannel drawerChannel;
    CashDrawerService drawer{drawerChannel};
    SecretStore secrets;
    std::unique_ptr<SharedPrintService> a;
    std::unique_ptr<Station> b;
};

} // namespace

TEST_F(SharedPrintStationTest, ReceiptsAndTheDrawerOfOneDeviceAreCarriedOutOnTheLinkedStation) {
    Station& station = stationB();
    // One station may hold several resources. The drawer is linked with no printer, and the status
    // text then names the drawer, the resource linked last.
    awaitTask(
        station.service->useThisDevice(station.installation->printers->printers.first(), SharedPrintResource::receipt));
    awaitTask(station.service->useThisDevice(std::nullopt, SharedPrintResource::drawer));
    EXPECT_EQ(station.service->statusText(), QStringLiteral("هذا الجهاز يستقبل أوامر درج الكاشير"));

    InvoiceModel sale;
    sale.id = QStringLiteral("S-12");
    sale.invoiceType = QStringLiteral("SALE");
    QStringList notices;
    PrinterService printer{router};
    // Collects what printInvoice would tell the user, so an unexpected message fails the test with
    // its text.
    printer.setNoticeSink([&notices](const QString& m) { notices.append(m); });
    awaitTask(printer.printInvoice(nullptr, sale));
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
    ASSERT_EQ(station.installation->printers->jobs.size(), 1);
    EXPECT_EQ(station.installation->printers->jobs[0].printer, QStringLiteral("Thermal-80"));
    EXPECT_EQ(station.installation->printers->jobs[0].name, QStringLiteral("invoice-S-12.pdf"));
    // No dialog on the sender, so the receipt was not printed locally as well.
    EXPECT_EQ(senderPrinters->dialogs, 0);
    EXPECT_EQ(a->statusText(), QStringLiteral("تم تنفيذ الطلب على جهاز الطباعة"));

    const CashDrawerOpenResult opened = awaitTask(drawer.openDrawer());
    EXPECT_TRUE(opened.success);
    EXPECT_EQ(opened.message, QStringLiteral("تم إرسال أمر فتح الدرج إلى الجهاز المحدد."));
    // No wait is needed, because openDrawer finishes only after the station has reported its
    // result.
    EXPECT_EQ(station.installation->drawerOpenings, 1);

    // A printer that refuses the job fails it on the station and at the sender.
    station.installation->printers->accepts = false;
    const QString refused = failureOf([&] { awaitTask(printPdf(1000)); });
    // Only the end is compared, since the station's reason arrives with text in front of it.
    EXPECT_TRUE(refused.endsWith(QStringLiteral("لم تقبل الطابعة المهمة"))) << refused.toStdString();
    // The station records the failure once the backend has taken its report,
    // which the sender may learn of first.
    const QString failedStatus = QStringLiteral("فشل آخر طلب: ") + refused;
    EXPECT_TRUE(waitUntil([&] { return station.service->statusText() == failedStatus; }))
        << station.service->statusText().toStdString();
    station.installation->drawerWorks = false;
    const CashDrawerOpenResult stuck = awaitTask(drawer.openDrawer());
    EXPECT_FALSE(stuck.success);
    EXPECT_TRUE(stuck.message.startsWith(QStringLiteral("تعذر فتح الدرج على الجهاز المحدد: ")))
        << stuck.message.toStdString();
    EXPECT_TRUE(stuck.message.endsWith(QStringLiteral("الدرج لا يستجيب")));
    // Each job ran exactly once.
    EXPECT_EQ(station.installation->printers->jobs.size(), 1);
    EXPECT_EQ(station.installation->drawerOpenings, 2);
    EXPECT_EQ(backend.sql(QStringLiteral("SELECT count(*) AS n FROM v2_print_jobs WHERE status = 'queued'"))
                  .value(0)
                  .value("n")
                  .toInt(),
              0);
}

TEST_F(SharedPrintStationTest, EightMebibytesAreTheLimitAtTheQueueAndAtTheStation) {
    Station& station = stationB();
    awaitTask(
        station.service->useThisDevice(station.installation->printers->printers.first(), SharedPrintResource::receipt));
    // The limit itself is still allowed: 8 * 1024 * 1024 = 8388608 bytes pass and one more is
    // refused.
    EXPECT_TRUE(awaitTask(printPdf(SharedPrintService::kMaxPdfBytes)));
    ASSERT_EQ(station.installation->printers->jobs.size(), 1);
    EXPECT_EQ(station.installation->printers->jobs[0].bytes, 8388608);

    EXPECT_EQ(failureOf([&] { awaitTask(printPdf(SharedPrintService::kMaxPdfBytes + 1)); }),
              QStringLiteral("ملف الطباعة أكبر من 8 ميجابايت"));
    // The procedure refuses it too, whoever sends it.
    const QString tooLarge = QString::fromLatin1(QByteArray(SharedPrintService::kMaxPdfBytes + 1, 'x').toBase64());
    const QVariantMap job{{"kind", "pdf"},   {"resource", "receipt"},
                          {"pdf", tooLarge}, {"width", 226},
                          {"height", 600},   {"name", "big"},
                          {"label", false},  {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)}};
    EXPECT_EQ(failureOf([&] { command(client(), QStringLiteral("enqueue"), job); }),
              QStringLiteral("ملف الطباعة أكبر من 8 ميجابايت"));
    // Only the print that fitted left a row; neither refused one was queued.
    EXPECT_EQ(backend.sql(QStringLiteral("SELECT count(*) AS n FROM v2_print_jobs")).value(0).value("n").toInt(), 1);

    // One that reaches the queue by another way is failed by the station, not printed.
    backend.sql(
        QStringLiteral(
            "INSERT INTO v2_print_jobs (shop_id, id, resource, kind, payload, sender_user_id) "
            "VALUES ($1, 'oversized', 'receipt', 'pdf', jsonb_build_object('pdf', $2::text, 'width', 1, 'height', 1), 'x')"),
        {shopId, tooLarge});
    // The station is still polling and picks this row up by itself. The longer limit leaves room
    // for moving more than 11 million characters.
    ASSERT_TRUE(waitUntil(
        [&] {
            return backend.sql(QStringLiteral("SELECT status FROM v2_print_jobs WHERE id = 'oversized'"))
                       .value(0)
                       .value("status") == "failed";
        },
        60000));
    EXPECT_TRUE(backend.sql(QStringLiteral("SELECT error FROM v2_print_jobs WHERE id = 'oversized'"))
                    .value(0)
                    .value("error")
                    .toString()
                    .endsWith(QStringLiteral("ملف الطباعة أكبر من 8 ميجابايت")));
    EXPECT_EQ(station.installation->printers->jobs.size(), 1);
}

TEST_F(SharedPrintStationTest, RoutingFollowsTheSettingsAndTheStoredTargetsWhenTheBackendIsGone) {
    // A resource key that is present wins even when it is null, and only a missing key falls back
    // to device_id. So receipts with null and device_id "dev-1" stay local, while device_id alone
    // sends them to "dev-1".
    const struct {
        QVariantMap settings;
        QString receipt;
    } cases[] = {
        {{{"receipt_device_id", QVariant::fromValue(nullptr)}, {"device_id", "dev-1"}}, QString()},
        {{{"device_id", "dev-1"}}, QStringLiteral("dev-1")},
        {{{"label_device_id", "dev-2"}, {"receipt_device_id", QVariant::fromValue(nullptr)}}, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SharedPrintResources::linkedDevice(c.settings, SharedPrintResource::receipt), c.receipt);
    EXPECT_EQ(SharedPrintResources::linkedDevice(cases[2].settings, SharedPrintResource::label),
              QStringLiteral("dev-2"));

    // Nothing linked: the system's dialog prints.
    EXPECT_TRUE(awaitTask(printPdf(100, true)));
    EXPECT_EQ(senderPrinters->dialogs, 1);

    // Written by hand as the remembered target for labels, and after the first print, so that
    // print cannot be affected by it.
    AppPreferences::instance().setString(QStringLiteral("shared_print_") + shopId + QStringLiteral("_target_label"),
                                         QStringLiteral("dev-9"));
    backend.stop();
    // With the settings out of reach, the remembered target decides. Labels belong to dev-9, so
    // the print fails instead of falling back to the local dialog, and the count stays at 1.
    EXPECT_FALSE(failureOf([&] { awaitTask(printPdf(100, true)); }).isEmpty());
    EXPECT_EQ(senderPrinters->dialogs, 1);
    // Receipts have no remembered target, so they still print through the local dialog.
    EXPECT_TRUE(awaitTask(printPdf(100, false)));
    EXPECT_EQ(senderPrinters->dialogs, 2);
}

TEST_F(SharedPrintStationTest, EveryActionChecksItsCallerAndTheStationToken) {
    // Another shop's user reaches nothing.
    OtherInstallation stranger(config());
    // The stranger has a shop of their own, so being signed in, or owning some other shop, is not
    // enough.
    signInWithNewShop(stranger.client);
    for (const char* action : {"settings", "register", "configure", "enqueue", "status", "claim", "finish"})
        EXPECT_FALSE(failureOf([&] {
                         command(stranger.client, action, {{"resource", "receipt"}, {"device_id", stranger.id}});
                     }).isEmpty())
            << action;

    // An employee queues and reads, but links nothing.
    std::unique_ptr<Station> employee = join(QStringLiteral("cashier"));
    const QString refusal = QStringLiteral("ليس لديك صلاحية لتعديل إعدادات الطباعة المشتركة");
    EXPECT_EQ(
        failureOf([&] { awaitTask(employee->service->useThisDevice(std::nullopt, SharedPrintResource::drawer)); }),
        refusal);
    // An empty device id means going back to local use, and that counts as a change to the
    // settings too.
    EXPECT_EQ(failureOf([&] { awaitTask(employee->service->selectDevice(QString(), SharedPrintResource::drawer)); }),
              refusal);
    EXPECT_NO_THROW(awaitTask(employee->service->settings()));

    // The owner links this computer: the token goes to the secret store, the server keeps its hash.
    awaitTask(a->useThisDevice(std::nullopt, SharedPrintResource::drawer));
    // The receiver must not go on polling, or it would take the drawer job that is claimed by hand
    // further down.
    a->stop();
    const QString tokenKey = QStringLiteral("shared_print_") + shopId + QStringLiteral("_token");
    const std::optional<QString> token = secrets.read(tokenKey);
    ASSERT_TRUE(token && token->size() == 72);
    QFile preferences(AppPreferences::filePath());
    ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
    // The whole file is searched, so the token may not appear under a different key either.
    EXPECT_FALSE(preferences.readAll().contains(token->toUtf8()));
    EXPECT_FALSE(AppPreferences::instance().contains(tokenKey));
    const QString deviceId = awaitTask(a->currentDeviceId());
    // Looks for the plain token in the hash column; a match would mean that it was stored
    // unhashed.
    EXPECT_EQ(backend.sql(QStringLiteral("SELECT count(*) AS n FROM v2_print_devices WHERE token_hash = $1"), {*token})
                  .value(0)
                  .value("n")
                  .toInt(),
              0);
    // Linking again for labels keeps the token.
    awaitTask(a->useThisDevice(LocalPrinter{"Thermal-80", "Thermal-80", true}, SharedPrintResource::label));
    a->stop();
    EXPECT_EQ(secrets.read(tokenKey), token);
    // The round the link started would otherwise claim the job queued below.
    ASSERT_TRUE(waitUntil([&] { return !a->roundRunning(); }));

    // A claim with a wrong token gets no job, and cannot finish one.
    command(employee->installation->client, QStringLiteral("enqueue"),
            {{"kind", "drawer"}, {"resource", "drawer"}, {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)}});
    // The device is the real one and the token has the right length of 72, so only its value is
    // wrong.
    const QVariantMap wrong{{"device_id", deviceId}, {"token", QString(72, 'a')}};
    // A wrong token on a claim gives an answer without a job, whereas finish raises an error.
    EXPECT_TRUE(command(employee->installation->client, QStringLiteral("claim"), wrong).value("id").isNull());
    EXPECT_FALSE(failureOf([&] { command(client(), QStringLiteral("finish"), wrong); }).isEmpty());
    const QVariantMap right{{"device_id", deviceId}, {"token", *token}};
    // The right token does get the job, which proves that one was waiting and that the token alone
    // caused the empty answer above.
    EXPECT_FALSE(command(client(), QStringLiteral("claim"), right).value("id").isNull());
}

TEST_F(SharedPrintStationTest, AJobClaimedAfterTheReceiverStoppedIsFailedNotLost) {
    Station& station = stationB();
    awaitTask(station.service->useThisDevice(std::nullopt, SharedPrintResource::drawer));
    station.service->stop();
    // The round under way is stopped between its start and the claim's answer.
    station.installation->beforeClaim = [&station] { station.service->stop(); };
    const QString statusBefore = station.service->statusText();
    // The station comes back once the job is queued.
    QObject::connect(a.get(), &SharedPrintService::statusTextChanged, station.service.get(),
                     [this, &station](const QString& text) {
                         if (text == QStringLiteral("تم إرسال الطلب لجهاز الطباعة")) station.service->start(shopId);
                     });
    const CashDrawerOpenResult result = awaitTask(drawer.openDrawer());
    // The stopped station reports the claimed job as failed, so the sender gets a reason instead
    // of waiting through its status rounds.
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.message.endsWith(QStringLiteral("تم إيقاف جهاز الطباعة قبل تنفيذ الطلب")))
        << result.message.toStdString();
    EXPECT_EQ(station.installation->drawerOpenings, 0);
    // The station's own status is unchanged: a job dropped because of the stop is not recorded
    // there as a failed request.
    EXPECT_EQ(station.service->statusText(), statusBefore);
}
