#pragma once

class QCoreApplication;
class QTranslator;

// Loads Qt's own Arabic texts (the installed Qt's "qtbase" translation), so the
// print, file and message dialogs and the standard buttons read in Arabic, their
// cancel buttons in the application's own word.
// Answers the installed translator, owned by `app`, or null when the
// translation is missing (Qt then keeps its English texts).
QTranslator* installQtTranslations(QCoreApplication& app);
