/*
 * Holds the current language and turns keys into user texts. A lookup goes from the key through an
 * index to the stored entry, picks the text of one language and fills in its parameters. A switch
 * of language stores the new value and then emits a signal; tables cache nothing and read the
 * language at each lookup.
 */
#include "core/texts.h"

#include <QDebug>

#include <set>

namespace tarvo {

namespace {

Language g_language = Language::Indonesian;

// Collects the parameter numbers a text uses, by the same rule as substitute(): one digit from 1
// to 9 after the percent sign. "%12" therefore counts as parameter 1, and "%0" as none. Being a
// set, it ignores order and repeats.
std::set<int> placeholders(const QString& s)
{
    std::set<int> found;
    for (qsizetype i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == QLatin1Char('%') && s[i + 1].isDigit() && s[i + 1] != QLatin1Char('0'))
            found.insert(s[i + 1].digitValue());
    }
    return found;
}

} // namespace

Language currentLanguage()
{
    return g_language;
}

void setLanguage(Language language)
{
    if (g_language == language)
        return;
    // Stored before the signal, so a listener that calls currentLanguage() already gets the new
    // language.
    g_language = language;
    emit LanguageNotifier::instance().languageChanged(language);
}

QString languageCode(Language language)
{
    return language == Language::Indonesian ? QStringLiteral("id") : QStringLiteral("en");
}

LanguageNotifier& LanguageNotifier::instance()
{
    static LanguageNotifier notifier;
    return notifier;
}

TextTable::TextTable(QString name, std::initializer_list<TextEntry> entries) : m_name(std::move(name))
{
    m_entries.reserve(entries.size());
    for (const auto& e : entries) {
        // A null text becomes an empty one, which problems() then reports as missing.
        Entry entry{QString::fromUtf8(e.key), QString::fromUtf8(e.id ? e.id : ""),
                    QString::fromUtf8(e.en ? e.en : "")};
        // The first entry with a key wins; later ones are only noted for problems().
        if (m_index.count(entry.key)) {
            m_duplicates << entry.key;
            continue;
        }
        // The size before the push is the position the new entry will get.
        m_index.emplace(entry.key, m_entries.size());
        m_entries.push_back(std::move(entry));
    }
}

QStringList TextTable::keys() const
{
    QStringList out;
    out.reserve(qsizetype(m_entries.size()));
    for (const auto& e : m_entries)
        out << e.key;
    return out;
}

QString TextTable::text(const QString& key, const QStringList& args) const
{
    return text(currentLanguage(), key, args);
}

QString TextTable::text(Language language, const QString& key, const QStringList& args) const
{
    const auto it = m_index.find(key);
    if (it == m_index.end()) {
        qWarning().noquote() << "Text table" << m_name << "has no key" << key;
        return key;
    }
    const Entry& e = m_entries[it->second];
    // A text missing in this language comes out empty; there is no fallback to the other one.
    return substitute(language == Language::Indonesian ? e.id : e.en, args);
}

QStringList TextTable::problems() const
{
    QStringList out;
    for (const auto& key : m_duplicates)
        out << QStringLiteral("%1: key given twice").arg(key);
    for (const auto& e : m_entries) {
        if (e.id.isEmpty())
            out << QStringLiteral("%1: no Indonesian text").arg(e.key);
        if (e.en.isEmpty())
            out << QStringLiteral("%1: no English text").arg(e.key);
        // Compared only when both texts exist, or a missing text would be reported a second time
        // as a difference in parameters.
        if (!e.id.isEmpty() && !e.en.isEmpty() && placeholders(e.id) != placeholders(e.en))
            out << QStringLiteral("%1: the two texts take different parameters").arg(e.key);
    }
    return out;
}

QString substitute(const QString& pattern, const QStringList& args)
{
    QString out;
    out.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('%') && i + 1 < pattern.size() && pattern[i + 1].isDigit()
            && pattern[i + 1] != QLatin1Char('0')) {
            const int n = pattern[i + 1].digitValue();
            // A parameter without an argument stays as written: the percent sign is copied below
            // and its digit on the next turn. With the single argument "x", "%1 %2" gives "x %2".
            if (n <= args.size()) {
                out += args[n - 1];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString nameBesideBranchWord(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (currentLanguage() == Language::English) {
        static const QString word = QStringLiteral(" branch");
        // The blank in `word` keeps a name like "Mybranch" whole, and the size test keeps a result
        // from being empty. "Main  Branch" loses 7 characters and then the blank left at its end,
        // giving "Main".
        if (trimmed.size() > word.size() && trimmed.endsWith(word, Qt::CaseInsensitive))
            return trimmed.chopped(word.size()).trimmed();
        return name;
    }
    static const QString word = QStringLiteral("cabang ");
    if (trimmed.size() > word.size() && trimmed.startsWith(word, Qt::CaseInsensitive))
        return trimmed.mid(word.size()).trimmed();
    return name;
}

} // namespace tarvo

#include "moc_texts.cpp"
