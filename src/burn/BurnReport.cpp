// SPDX-License-Identifier: GPL-2.0-or-later
#include "burn/BurnReport.h"

#include "platform/Logging.h"

#include "burn/BurnLog.h"
#include "i18n/Translate.h"
#include "settings/AtomicFile.h"

#include <QDebug>
#include <QFile>
#include <QLocale>

#include <QStringList>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace burn {

namespace {

QString csvCell(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: return {};
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        // Whole numbers (sizes, blocks) keep every digit; others get the fewest digits that read
        // back as the same number, never an exponent.
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong || number.typeId() == QMetaType::Int)
            return QString::number(number.toLongLong());
        return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    }
    case QJsonValue::String: return csvField(value.toString());
    case QJsonValue::Array:
    case QJsonValue::Object: break;
    }
    return {};
}

} // namespace

QString saveReportButtonText()
{
    return i18n::Translate(QStringLiteral("Quorvel"), QStringLiteral("SaveReport"), QStringLiteral("Save report..."));
}

QString csvField(const QString& text)
{
    // A spreadsheet takes a cell that begins so for a formula, which a crafted file name could
    // turn against the user who opens the report: such a text is kept as text.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    const QString cell = !text.isEmpty() && formulaStarts.contains(text.front()) ? QLatin1Char('\'') + text : text;
    const bool quote = cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) ||
        cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r'));
    if (!quote)
        return cell;
    QString quoted = cell;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray burnReportCsv(std::span<const DiscRecord> records)
{
    const QList<RecordField>& fields = recordFields();
    QStringList cells;
    for (const RecordField& field : fields)
        cells << QLatin1String(field.name);
    QString csv = cells.join(QLatin1Char(',')) + QLatin1String("\r\n");
    for (const DiscRecord& record : records) {
        cells.clear();
        for (const RecordField& field : fields)
            cells << csvCell(field.value(record));
        csv += cells.join(QLatin1Char(',')) + QLatin1String("\r\n");
    }
    return csv.toUtf8();
}

namespace {

// The file a path names, links followed; nullopt when there is none.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

} // namespace

QString reportOverwritesInput(const QString& reportPath, std::span<const DiscRecord> records)
{
    const QByteArray report = settings::resolveSymlinks(QFile::encodeName(reportPath));
    const auto reportFile = fileIdentity(report);
    auto same = [&](const QString& input) {
        if (input.isEmpty())
            return false;
        const QByteArray resolved = settings::resolveSymlinks(QFile::encodeName(input));
        if (!resolved.isEmpty() && resolved == report)
            return true;
        // A hard link, or a path that reaches the file another way.
        return reportFile && fileIdentity(QFile::encodeName(input)) == reportFile;
    };
    QStringList inputs{burnLogPath()};
    for (const DiscRecord& r : records)
        inputs << r.imagePath << r.device;
    for (const QString& input : inputs)
        if (same(input))
            return input;
    return {};
}

bool saveBurnReport(const QString& path, std::span<const DiscRecord> records, QString* error, QString* reason)
{
    QString why;
    auto fail = [&] {
        // The caller says it, once, where its user looks.
        qCDebug(platform::lcBurn).noquote() << "cannot save the report to" << path << "-" << why;
        if (error)
            *error = QStringLiteral("Unable to write to %1").arg(path);
        if (reason)
            *reason = why;
        return false;
    };
    // The report must never take the place of what the burn read or wrote, nor of the record.
    if (const QString input = reportOverwritesInput(path, records); !input.isEmpty()) {
        why = QStringLiteral("it would replace %1, which this burn uses").arg(input);
        return fail();
    }
    // A link chosen in the save dialog stays a link: the file it points to is replaced.
    const QByteArray target = settings::resolveSymlinks(QFile::encodeName(path));
    if (target.isEmpty()) {
        why = QStringLiteral("too many symbolic links");
        return fail();
    }
    std::optional<settings::FileAttributes> attributes;
    struct stat st {};
    if (::stat(target.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            why = QStringLiteral("not a regular file");
            return fail();
        }
        // A read-only file stays untouched, although its folder would let a rename replace it.
        if (::access(target.constData(), W_OK) != 0) {
            why = QStringLiteral("access: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return fail();
        }
        attributes = settings::FileAttributes{st.st_mode & 07777u, st.st_uid, st.st_gid};
    } else if (errno != ENOENT) {
        why = QStringLiteral("stat: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return fail();
    } else {
        const qsizetype slash = target.lastIndexOf('/');
        const QByteArray folder = slash < 0 ? QByteArrayLiteral(".")
            : slash == 0                    ? QByteArrayLiteral("/")
                                            : target.left(slash);
        attributes = settings::newFileAttributes(folder);
    }
    if (!settings::replaceFileAtomically(target, burnReportCsv(records), attributes, &why))
        return fail();
    return true;
}

} // namespace burn
