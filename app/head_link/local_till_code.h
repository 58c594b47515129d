#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace tarvo::head_link {

// The file through which a head installed for the same user hands the till its enrolment code.
class LocalTillCode {
public:
    static inline const QString kFileName = QStringLiteral("local-till.code");

    explicit LocalTillCode(QString path) : m_path(std::move(path)) {}

    // The till code file of the current user. On Windows: %LOCALAPPDATA%\Tarvo\local-till.code.
    // Elsewhere, and on Windows without LOCALAPPDATA: the user's own application data folder
    // (made, readable by the user alone, when missing). Never a folder other users can write to.
    static LocalTillCode forThisUser();
    // The folder for that file: `localAppData` joined with "Tarvo" when given (Windows), else
    // `appDataFolder`.
    static QString folderFor(const std::optional<QString>& localAppData, const QString& appDataFolder);

    const QString& path() const { return m_path; }

    // The file's text, trimmed; none when the file is missing or holds only blanks. A file that
    // exists but cannot be read, or is not UTF-8, fails with FormatError naming the file.
    [[nodiscard]] QCoro::Task<std::optional<QString>> read() const;

private:
    QString m_path;
};

} // namespace tarvo::head_link
