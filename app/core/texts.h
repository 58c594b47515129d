#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <unordered_map>
#include <vector>

namespace tarvo {

enum class Language { Indonesian, English };

// The language every text table speaks. Chosen once at start; a switch tells all tables.
Language currentLanguage();
void setLanguage(Language language);
// Language code as used in documents and payloads: "id" or "en".
QString languageCode(Language language);

// Emits languageChanged() whenever setLanguage() switches the language.
class LanguageNotifier : public QObject {
    Q_OBJECT
public:
    static LanguageNotifier& instance();
signals:
    void languageChanged(tarvo::Language language);
};

// One entry of a package's text table: its key and its Indonesian and English text.
// Parameters are positional, %1 to %9, so each language keeps its own word order.
struct TextEntry {
    const char* key;
    const char* id;
    const char* en;
};

// A package's table of user texts, looked up by key in the current language.
class TextTable {
public:
    TextTable(QString name, std::initializer_list<TextEntry> entries);

    const QString& name() const { return m_name; }
    bool contains(const QString& key) const { return m_index.count(key) > 0; }
    QStringList keys() const;

    // The text of `key` in the current language (or in `language`) with %1.. replaced by `args`.
    // An unknown key gives the key itself and a warning on the debug console.
    QString text(const QString& key, const QStringList& args = {}) const;
    QString text(Language language, const QString& key, const QStringList& args = {}) const;

    // Problems with the table: keys given twice, a missing text, or parameters that differ
    // between the two languages. Empty when the table is complete.
    QStringList problems() const;

private:
    struct Entry {
        QString key;
        QString id;
        QString en;
    };
    QString m_name;
    std::vector<Entry> m_entries;
    std::unordered_map<QString, std::size_t> m_index;
    QStringList m_duplicates;
};

// A branch's name as it goes beside the word for branch in a text of the current language ("at
// the %1 branch", "di cabang %1"): without that word when the name already carries it, so "Main
// branch" reads "at the Main branch" and "Cabang Kota" reads "di cabang Kota".
QString nameBesideBranchWord(const QString& name);

// Replaces %1..%9 in `pattern` with `args` in one pass (replacements are not scanned again).
QString substitute(const QString& pattern, const QStringList& args);

} // namespace tarvo
