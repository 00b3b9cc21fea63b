/*
 * Keeps the interface language in the settings and serves translations from tables embedded in the
 * resources. A language change stores the code, swaps the translators installed in the
 * application, then emits a signal. Direct lookups read the same tables without touching what is
 * installed, so a text can be fetched in a language other than the current one.
 */
#include "core/app/localization.h"
#include "core/app/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>

namespace nuvexa {

QString languageRawValue(Language l) { return l == Language::vietnamese ? QStringLiteral("vi") : QStringLiteral("en"); }
QString languageUserSymbol(Language l)
{
    return l == Language::vietnamese ? QStringLiteral("vi") : QStringLiteral("us");
}

std::optional<Language> languageFromRawValue(const QString &raw)
{
    if (raw == QLatin1String("en"))
        return Language::english_us;
    if (raw == QLatin1String("vi"))
        return Language::vietnamese;
    return std::nullopt;
}

LocalizationService &LocalizationService::shared()
{
    // Allocated once and never deleted, so the translators it owns stay valid through shutdown.
    static LocalizationService *s = new LocalizationService();
    return *s;
}

LocalizationService::LocalizationService() = default;

Language LocalizationService::language() const { return languageOr(Language::english_us); }

Language LocalizationService::languageOr(Language fallback) const
{
    return languageFromRawValue(Settings::instance().language()).value_or(fallback);
}

void LocalizationService::setLanguage(Language l)
{
    if (l == language())
        return;
    // Stored before installCurrent(), which reads the language back from the settings; the signal
    // comes last so that listeners already get the new texts.
    Settings::instance().setLanguage(languageRawValue(l));
    installCurrent();
    emit changedLanguage();
}

std::vector<std::unique_ptr<QTranslator>> &LocalizationService::tables(Language l) const
{
    // English needs no table because the texts are their own keys; the shared empty vector must
    // stay empty.
    if (l != Language::vietnamese)
        return const_cast<std::vector<std::unique_ptr<QTranslator>> &>(m_empty);
    if (!m_viLoaded) {
        // Set before loading, so the directory is scanned once even if no file loads.
        m_viLoaded = true;
        const QDir dir(QStringLiteral(":/i18n"));
        // Sorted by name, which fixes the order in which lookup() tries the tables.
        const QStringList files = dir.entryList({QStringLiteral("*_vi.qm")}, QDir::Files, QDir::Name);
        for (const QString &f : files) {
            auto t = std::make_unique<QTranslator>();
            if (t->load(dir.filePath(f)))
                m_vi.push_back(std::move(t));
        }
    }
    return m_vi;
}

QString LocalizationService::lookup(const QString &text, Language l) const
{
    if (text.isEmpty())
        return text;
    const QByteArray key = text.toUtf8();
    for (const auto &t : tables(l)) {
        // An empty result means this table lacks the text, so the next one is tried.
        const QString s = t->translate(NUVEXA_TR_CONTEXT, key.constData());
        if (!s.isEmpty())
            return s;
    }
    return text;
}

void LocalizationService::installCurrent()
{
    // The old translators are removed first, so switching to English leaves none of them
    // installed.
    for (QTranslator *t : m_installed)
        QCoreApplication::removeTranslator(t);
    m_installed.clear();
    for (const auto &t : tables(language())) {
        QCoreApplication::installTranslator(t.get());
        // Non-owning pointer; m_vi keeps the translator alive.
        m_installed.push_back(t.get());
    }
}

QString LocalizationService::systemLookup(const QString &text) const
{
    // Follows the system locale, not the stored setting; any system language but Vietnamese gives
    // the English text.
    const bool vi = QLocale::system().language() == QLocale::Vietnamese;
    return lookup(text, vi ? Language::vietnamese : Language::english_us);
}

QString localized(const QString &text, Language l) { return LocalizationService::shared().lookup(text, l); }
QString localized(const QString &text) { return localized(text, LocalizationService::shared().language()); }

}  // namespace nuvexa
