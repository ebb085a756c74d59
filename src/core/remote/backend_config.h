#pragma once

#include <QString>

// Where the backend lives and the keys the application presents to it.
// Read from "backend_config.json" in the application-support folder; the
// environment variables TAVLEM_BACKEND_URL and TAVLEM_BACKEND_KEY win over the
// file. Unset values fall back to the local stand-in's defaults.
struct BackendConfig {
    QString url;            // e.g. "http://127.0.0.1:54321" (no trailing slash)
    QString publishableKey; // sent as "apikey" on every request
    // Google desktop sign-in (OAuth client of the "installed app" kind).
    QString googleClientId;
    QString googleClientSecret;
    QString googleAuthEndpoint;  // browser consent page
    QString googleTokenEndpoint; // code-for-token exchange
    // Loopback port the browser is sent back to; 0 picks a free one.
    quint16 googleRedirectPort = 8000;

    static QString defaultUrl();
    static QString defaultPublishableKey();
    static QString filePath();
    // The settings as the file and the environment give them.
    static BackendConfig load();
};
