#pragma once

#include "remote/backend_client.h"
#include "support/backend_stand_in.h"
#include "support/temp_app_dir.h"

// A fresh app folder and a started stand-in, with the shared backend client
// pointed at it. restartClient() plays a new start of the application.
class ClientStandInTest : public TempAppDirTest {
protected:
    void SetUp() override {
        TempAppDirTest::SetUp();
        try {
            backend.start();
        } catch (const std::exception& e) {
            FAIL() << "backend stand-in could not start: " << e.what();
        }
        restartClient();
    }
    void TearDown() override {
        BackendClient::reset();
        backend.stop();
        TempAppDirTest::TearDown();
    }
    BackendConfig config() const { return backend.clientConfig(); }
    BackendClient& restartClient() { return BackendClient::initialize(config()); }
    BackendClient& client() { return BackendClient::instance(); }
    qint64 userCount() const {
        return backend.sql(QStringLiteral("SELECT count(*) AS n FROM auth.users"))
            .value(0)
            .value(QStringLiteral("n"))
            .toLongLong();
    }

    BackendStandIn backend;
};
