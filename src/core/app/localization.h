#pragma once
// Interface language, run-time switch, and lookup of fixed texts by their English text.
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QTranslator>
#include <memory>
#include <optional>
#include <vector>

// Every fixed text lives in one translation context, keyed by its English text.
#define NUVEXA_TR_CONTEXT "Nuvexa"
// Marks a text for the translation tables without translating it now.
#define N_NOOP(text) QT_TRANSLATE_NOOP("Nuvexa", text)
// Translates a fixed text into the installed (current) language.
#define NTR(text) QCoreApplication::translate("Nuvexa", text)

namespace nuvexa {

enum class Language { english_us, vietnamese };

QString languageRawValue(Language l);  // "en" / "vi"
std::optional<Language> languageFromRawValue(const QString &raw);
QString languageUserSymbol(Language l);  // "us" / "vi"

class LocalizationService : public QObject {
    Q_OBJECT
public:
    static LocalizationService &shared();

    // Reads "language" at every call; anything but "en"/"vi" is English.
    Language language() const;
    // The stored language, or `fallback` when none or an unknown one is stored.
    Language languageOr(Language fallback) const;
    // Stores and announces only when it differs from the current language.
    void setLanguage(Language l);

    // Looks `text` up in the table of `l`; an unknown text comes back unchanged.
    QString lookup(const QString &text, Language l) const;
    // Installs the translator of the current language into the application (widgets then
    // get QEvent::LanguageChange). Called at start and after every change.
    void installCurrent();
    // The translator for the system's own language (menu titles, the login alert).
    QString systemLookup(const QString &text) const;

signals:
    void changedLanguage();

private:
    LocalizationService();
    std::vector<std::unique_ptr<QTranslator>> &tables(Language l) const;
    mutable std::vector<std::unique_ptr<QTranslator>> m_vi;
    mutable bool m_viLoaded = false;
    std::vector<std::unique_ptr<QTranslator>> m_empty;
    std::vector<QTranslator *> m_installed;
};

// `text.localized(language)` of the models and views.
QString localized(const QString &text, Language l);
QString localized(const QString &text);  // in the current language

}  // namespace nuvexa
