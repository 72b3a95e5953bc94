/*
 * Replaces Qt's translator when the language changes: the earlier one is removed before the new
 * one is sought, so at most one from here is installed.
 */
#include "shell/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include <memory>

void SelectQtTranslations(uint8_t language)
{
    if (!QCoreApplication::instance())
        return;
    // Kept between calls because Qt does not own an installed translator, which must outlive its
    // use.
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    if (language == 2)
        return;
    const QStringList names = language == 1
        ? QStringList {QStringLiteral("qtbase_es")}
        : QStringList {QStringLiteral("qtbase_pt_BR"), QStringLiteral("qtbase_pt")};
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    // The first file that loads wins, so plain Portuguese serves only when the Brazilian file does
    // not load.
    for (const QString &name : names) {
        if (translator->load(name, folder)) {
            QCoreApplication::installTranslator(translator.get());
            installed = std::move(translator);
            return;
        }
    }
}
